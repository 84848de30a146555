; VARNO.CTL of the node 2:250/10, a binkd node with Debian's paths.
; Everything after a ";" is a comment. Paths are absolute: varno resolves
; relative ones against the directory it is started in.
SYSOP        Jane Sysop
NODE         2:250/10
NETMAILBOARD 1
MAILPATH     /var/spool/ftn/varno/mail
FILESPATH    /var/spool/ftn/inb
UNARCPATH    /var/spool/ftn/varno/unarc
OUTBOUNDPATH /var/spool/ftn/outb
ARCHIVEPATH  /var/spool/ftn/varno/arc
BBSPATH      /var/spool/ftn/varno/bbs
QUARNPATH    /var/spool/ftn/varno/quarn
BADMSGS      /var/spool/ftn/varno/bad
DUPPATH      /var/spool/ftn/varno/dups
PASSWORDFILE /var/spool/ftn/varno/passwords
; binkd reads a binkley-style outbound: flow files, not attach messages.
OMMM
LOGLEVEL     5
MAXPKT       360
MAXARC       1024
ARCCOMMAND   zip -j -q %A %F
UNARCCOMMAND /var/spool/ftn/varno/varno-unarc %A
RETAIN       30
RETAIN       FIDO.TEST 60
