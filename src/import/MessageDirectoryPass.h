#ifndef VARNO_IMPORT_MESSAGEDIRECTORYPASS_H_
#define VARNO_IMPORT_MESSAGEDIRECTORYPASS_H_

#include <string>

#include "run/RunContext.h"

// One pass over the message files of the bad-message or netmail directory
// (`directory` is one of the two settings): every numbered file up to the
// directory's highest number at the start is read and routed as mail from
// that directory; a handled file is deleted once what it became is on the
// disk, an unhandled netmail file whose attributes changed is rewritten in
// place. Files too large for the text buffer, files claiming one of our
// addresses in the bad-message directory, the outbound's file-attach
// messages announcing packets to the mailer, and whatever routing leaves in
// place stay byte for byte as they are.
void TossMessageDirectory(RunContext& ctx, const std::string& directory, const std::string& label);

#endif  // VARNO_IMPORT_MESSAGEDIRECTORYPASS_H_
