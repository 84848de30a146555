#include "pkttool/PacketTool.h"

#include <array>
#include <cstdio>
#include <memory>
#include <ostream>

#include "foundation/Address.h"
#include "foundation/LittleEndian.h"
#include "foundation/MessageText.h"
#include "foundation/Termination.h"
#include "foundation/ToolArguments.h"
#include "import/PacketSecurity.h"
#include "packet/PackedMessage.h"
#include "packet/PacketHeader.h"
#include "packet/PacketReader.h"
#include "run/Log.h"
#include "run/PacketPasswords.h"
#include "run/ReadSettings.h"
#include "run/RunContext.h"

namespace {

constexpr const char* kUsage =
    "Usage: varno-pkt COMMAND FILE [OPTIONS]\n"
    "  show FILE [--password]   the header's fields with their offsets, then each message:\n"
    "                           addresses, attributes, date, subject, area, kludges, size;\n"
    "                           the password only with --password\n"
    "  check FILE [--control CTL]\n"
    "                           what varno's reader objects to: a short packet, a wrong\n"
    "                           packet or message type, a message over 15K, fields cut;\n"
    "                           with --control, also the header checks for that node: a\n"
    "                           packet to it as a run with PS checks it (addressed to it, the\n"
    "                           password of its origin), one from it for the password its\n"
    "                           password file gives the destination\n"
    "  -h, --help               this text\n"
    "  --version                the version\n"
    "Exit codes: 0 done (check: no fault), 1 faults found or the file unreadable, 2 usage error.\n";

struct UsageError {
  std::string text;
};

struct Options {
  std::string command;
  std::string file;
  bool password = false;
  std::string control;
};

Options ParseOptions(const std::vector<std::string>& arguments) {
  Options o;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
    } else if (a == "--password") {
      o.password = true;
    } else if (a == "--control") {
      if (i + 1 >= arguments.size()) throw UsageError{"--control needs a value"};
      o.control = arguments[++i];
    } else {
      throw UsageError{"unknown option " + a};
    }
  }
  if (positional.empty()) throw UsageError{"no command given"};
  o.command = positional[0];
  if (o.command != "show" && o.command != "check") throw UsageError{"unknown command " + o.command};
  if (positional.size() != 2) throw UsageError{o.command + " takes one packet file"};
  o.file = positional[1];
  if (o.command == "show" && !o.control.empty()) throw UsageError{"--control belongs to check"};
  if (o.command == "check" && o.password) throw UsageError{"--password belongs to show"};
  return o;
}

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string Field(std::size_t offset, const char* name, const std::string& value) {
  char head[48];
  std::snprintf(head, sizeof head, "  %3zu  %-16s ", offset, name);
  return head + value + "\n";
}

std::string ProductName(std::uint16_t code) {
  switch (code) {
    case 0x00: return "Fido";
    case kOwnProductCode: return "varno";
    case 0xFE: return "no code assigned";
    case 0xFF: return "code in the type 2+ fields";
    default: return "another product";
  }
}

std::string AttributeText(std::uint16_t word) {
  static constexpr const char* kBits[16] = {"private", "crash",  "received", "sent",     "file attached",
                                            "in transit", "orphan", "kill/sent", "local", "hold",
                                            "bit 10", "file request", "receipt requested", "is a receipt",
                                            "audit requested", "update request"};
  std::string names;
  for (int b = 0; b < 16; ++b) {
    if ((word >> b & 1) == 0) continue;
    if (!names.empty()) names += ", ";
    names += kBits[b];
  }
  return Hex(word, 4) + (names.empty() ? "" : " (" + names + ")");
}

std::string Visible(const std::string& text) {
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == 1) {
      out += "^A";
    } else if (c < 32) {
      out += '^';
      out += static_cast<char>('@' + c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string FieldText(const std::uint8_t* field, std::size_t size) {
  std::size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

// The body of the packed message at `offset` as it stands in the file, for
// the lines the reader takes out (AREA, INTL, FMPT, TOPT).
std::string RawBody(FileSystem& files, const std::string& name, std::int64_t offset, std::int64_t end) {
  FileHandle handle = kNoFile;
  if (!files.OpenFile(name, OpenMode::Read, handle).ok()) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(end - offset, 0)));
  std::size_t done = 0;
  if (files.Seek(handle, offset).ok()) {
    while (done < bytes.size()) {
      std::size_t got = 0;
      if (!files.ReadBytes(handle, std::span(bytes).subspan(done), got).ok() || got == 0) break;
      done += got;
    }
  }
  files.CloseFile(handle);
  bytes.resize(done);
  std::size_t p = kPackedMessageHeadBytes;
  for (int strings = 0; strings < 4 && p < bytes.size(); ++p) {
    if (bytes[p] == 0) ++strings;
  }
  std::size_t stop = p;
  while (stop < bytes.size() && bytes[stop] != 0) ++stop;
  return p < bytes.size() ? std::string(bytes.begin() + static_cast<std::ptrdiff_t>(p),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(stop))
                          : std::string();
}

// Kludge lines (^A, and the AREA line) of a body; SEEN-BY lines counted.
void BodyLines(const std::string& body, std::vector<std::string>& kludges, std::string& area, int& seenBy) {
  std::size_t at = 0;
  bool first = true;
  while (at < body.size()) {
    std::size_t end = body.find_first_of("\r\n", at);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(at, end - at);
    if (!line.empty() && line[0] == '\x01') {
      kludges.push_back(line);
    } else if (first && line.rfind("AREA:", 0) == 0) {
      area = line.substr(5);
    } else if (line.rfind("SEEN-BY:", 0) == 0) {
      ++seenBy;
    }
    if (!line.empty() && line[0] != '\x01') first = false;
    at = end + 1;
  }
}

std::string HeaderDate(const PacketHeader& h) {
  char text[128];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u (month field %u, counted from 0)", h.year,
                h.month + 1u, h.day, h.hour, h.minute, h.second, h.month);
  return text;
}

void ShowHeader(const PacketHeader& h, const std::array<std::uint8_t, kPacketHeaderBytes>& raw, bool password,
                std::ostream& out) {
  const std::uint8_t* p = raw.data();
  out << "Header\n";
  out << Field(0, "origNode", std::to_string(h.origNode));
  out << Field(2, "destNode", std::to_string(h.destNode));
  out << Field(4, "date", HeaderDate(h));
  out << Field(16, "baud", std::to_string(h.baud));
  out << Field(18, "packetType", std::to_string(h.packetType));
  out << Field(20, "origNet", std::to_string(h.origNet));
  out << Field(22, "destNet", std::to_string(h.destNet));
  out << Field(24, "productCode", Hex(h.productCode, 2) + " (" + ProductName(h.productCode) + ")");
  out << Field(25, "revision", std::to_string(h.revision));
  std::string text = PacketPasswordText(h);
  std::string shown = text.empty() ? "none"
                      : password   ? "\"" + Visible(text) + "\""
                                   : "set, " + std::to_string(text.size()) + " characters (--password shows it)";
  out << Field(26, "password", shown);
  out << Field(34, "origZone", std::to_string(h.origZone));
  out << Field(36, "destZone", std::to_string(h.destZone));
  out << Field(38, "origPoint/auxNet", std::to_string(GetInt16Le(p + 38)));
  out << Field(40, "destPoint/capSwap", std::to_string(GetInt16Le(p + 40)) + " (" + Hex(GetUInt16Le(p + 40), 4) + ")");
  out << Field(42, "productCodeHigh", Hex(p[42], 2));
  out << Field(43, "revisionMinor", std::to_string(p[43]));
  std::uint16_t capability = GetUInt16Le(p + 44);
  out << Field(44, "capability", Hex(capability, 4) +
                                     (HasCapabilityWord(h) ? " (valid: type 2+)"
                                                           : capability != 0 ? " (no byte-swapped copy at 40: ignored)"
                                                                             : ""));
  out << Field(46, "origZone (2+)", std::to_string(GetInt16Le(p + 46)));
  out << Field(48, "destZone (2+)", std::to_string(GetInt16Le(p + 48)));
  out << Field(50, "origPoint (2+)", std::to_string(GetInt16Le(p + 50)));
  out << Field(52, "destPoint (2+)", std::to_string(GetInt16Le(p + 52)));
  out << Field(54, "productData", Hex(GetUInt32Le(p + 54), 8));
  std::uint16_t product = static_cast<std::uint16_t>(h.productCode | (HasCapabilityWord(h) ? p[42] << 8 : 0));
  out << "Product " << Hex(product, 4) << " revision " << int{h.revision};
  if (HasCapabilityWord(h)) out << "." << int{p[43]};
  out << "\n";
  PacketAddresses a = TrustedPacketAddresses(h);
  out << "From " << AddressText(a.origin) << " to " << AddressText(a.destination)
      << (a.typeTwoPlus ? " (type 2+ fields)" : h.productCode == kOwnProductCode ? "" : " (zones and points unknown)")
      << "\n";
}

struct PacketFile {
  std::string name;
  FileSystem* files = nullptr;
  FileHandle handle = kNoFile;
  ~PacketFile() {
    if (handle != kNoFile) files->CloseFile(handle);
  }
};

class QuietRun {
 public:
  explicit QuietRun(const Platform& platform)
      : quiet_{platform.files, platform.clock, screen_, platform.userBreak, platform.system, platform.programs},
        ctx_(std::make_unique<RunContext>(quiet_)) {
    // The packet is looked at, not tossed: no message claims to be forged.
    ctx_->crash.fromInbound = 0;
  }
  RunContext& ctx() { return *ctx_; }
  std::string LastLine() const {
    std::string text;
    for (char c : screen_.text()) {
      if (c != '\x07') text += c;
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::size_t start = text.rfind('\n');
    // "Unable to open ...!" is followed by the full path and the reason.
    if (start != std::string::npos && text.compare(start + 1, 2, "  ") == 0) {
      std::size_t before = start == 0 ? std::string::npos : text.rfind('\n', start - 1);
      start = before;
    }
    return start == std::string::npos ? text : text.substr(start + 1);
  }

 private:
  CapturingConsole screen_;
  Platform quiet_;
  std::unique_ptr<RunContext> ctx_;
};

int Run(const Platform& platform, const Options& o, std::ostream& out, std::ostream& err) {
  QuietRun run(platform);
  RunContext& ctx = run.ctx();
  const bool check = o.command == "check";
  if (!o.control.empty()) {
    ctx.run.parameters = {"FC" + o.control};
    try {
      ReadSettings(ctx);
    } catch (const RunTermination&) {
      err << "varno-pkt: " << o.control << ": " << run.LastLine() << "\n";
      return 1;
    }
    // The checks of a run with PS, without PF.
    ctx.settings.pktSecurity = true;
    ctx.settings.pktForward = false;
  }
  PacketFile packet{o.file, &ctx.files()};
  IoResult opened = ctx.files().OpenFile(o.file, OpenMode::Read, packet.handle);
  if (!opened.ok()) {
    packet.handle = kNoFile;
    err << "varno-pkt: " << o.file << ": " << ErrorText(opened.code()) << "\n";
    return 1;
  }
  std::int64_t size = 0;
  RequireIo(ctx.files().FileSize(packet.handle, size));
  std::vector<std::string> faults;
  std::vector<std::string> notes;
  auto report = [&] {
    if (!check) return faults.empty() ? 0 : 1;
    for (const std::string& n : notes) out << o.file << ": " << n << " (note)\n";
    for (const std::string& f : faults) out << o.file << ": " << f << "\n";
    if (faults.empty()) out << o.file << ": no fault found\n";
    return faults.empty() ? 0 : 1;
  };

  std::array<std::uint8_t, kPacketHeaderBytes> raw{};
  std::size_t got = 0;
  RequireIo(ctx.files().ReadBytes(packet.handle, raw, got));
  if (!check) out << "Packet " << o.file << ", " << size << " bytes\n";
  if (size < static_cast<std::int64_t>(kPacketHeaderBytes) || got < kPacketHeaderBytes) {
    faults.push_back("short packet: " + std::to_string(size) + " bytes, less than the 58 of a packet header");
    if (!check) out << faults.back() << "\n";
    return report();
  }
  PacketHeader header;
  DecodePacketHeader(raw, header);
  if (!check) ShowHeader(header, raw, o.password, out);
  if (header.packetType != 2) {
    faults.push_back("wrong type: packet type " + std::to_string(header.packetType) + ", not 2");
    if (!check) out << faults.back() << "\n";
    return report();
  }
  if (!o.control.empty()) {
    PacketAddresses a = TrustedPacketAddresses(header);
    const RunSettings& s = ctx.settings;
    try {
      if (AddressInList(a.origin.zone, a.origin.net, a.origin.node, a.origin.point, s.ownAddresses)) {
        // One of the node's own: it must carry the password the link expects.
        if (PacketPasswordFor(ctx, a.destination) != header.password) {
          faults.push_back("its password is not the one " + (s.passwordFile.empty() ? o.control : s.passwordFile) +
                           " gives for " + AddressText(a.destination) + " (that link would refuse it)");
        }
      } else {
        switch (CheckPacketHeader(ctx, header)) {
          case PacketVerdict::FailedSecurity:
            faults.push_back("addressed to " + AddressText(a.destination) + ", none of the addresses of " +
                             o.control + " (a run with PS refuses it)");
            break;
          case PacketVerdict::FailedPassword:
            faults.push_back("its password is not the one " + s.passwordFile + " holds for " +
                             AddressText(a.origin) + " (a run with PS refuses it)");
            break;
          default:
            break;
        }
      }
    } catch (const RunTermination&) {
      err << "varno-pkt: " << run.LastLine() << "\n";
      return 1;
    }
  }

  RunLog log(ctx);
  PacketReader reader(PacketReaderHandle{ctx.files(), ctx.settings, ctx.areas, log});
  reader.Start(packet.handle, kPacketHeaderBytes, PacketOrigin{});
  RequireIo(ctx.files().Seek(packet.handle, kPacketHeaderBytes));
  std::int64_t offset = kPacketHeaderBytes;
  int number = 0;
  bool ended = false;
  for (;;) {
    std::int32_t next = 0;
    PacketReadResult result = reader.Read(ctx.message, next);
    std::string where = "message " + std::to_string(number + 1) + " at offset " + std::to_string(offset);
    if (result == PacketReadResult::End) {
      ended = true;
      break;
    }
    if (result == PacketReadResult::Short) {
      faults.push_back("short packet: the file ends inside " + where);
      break;
    }
    if (result == PacketReadResult::BadType) {
      faults.push_back("wrong type: " + where + " has message type " + std::to_string(reader.badType()) + ", not 2");
      break;
    }
    ++number;
    if (result == PacketReadResult::Skipped) {
      faults.push_back(where + " is larger than " + std::to_string(kMessageTextBytes / 1024) +
                       "K: varno skips it (" + std::to_string(next - offset) + " bytes)");
    }
    if (result == PacketReadResult::Message && reader.cutFields() != 0) {
      std::string cut;
      for (auto [bit, name] : {std::pair{kCutDate, "date (19)"}, std::pair{kCutTo, "to (35)"},
                               std::pair{kCutFrom, "from (35)"}, std::pair{kCutSubject, "subject (71)"}}) {
        if ((reader.cutFields() & bit) == 0) continue;
        if (!cut.empty()) cut += ", ";
        cut += name;
      }
      faults.push_back(where + ": fields longer than the packet format allows, cut: " + cut);
    }
    if (!check) {
      MessageRecord& m = ctx.message;
      // Without INTL a message travels in the packet's zones.
      PacketAddresses zones = TrustedPacketAddresses(header);
      if (m.origin.zone == 0) m.origin.zone = zones.origin.zone;
      if (m.destination.zone == 0) m.destination.zone = zones.destination.zone;
      const StoredMessage& h = m.header;
      out << "\nMessage " << number << " at offset " << offset << ", " << (next - offset) << " bytes\n";
      if (result == PacketReadResult::Skipped) {
        out << "  larger than " << kMessageTextBytes / 1024 << "K: varno skips it\n";
      } else {
        std::string body = RawBody(ctx.files(), o.file, offset, next);
        std::vector<std::string> kludges;
        std::string area;
        int seenBy = 0;
        BodyLines(body, kludges, area, seenBy);
        out << "  from       " << Visible(FieldText(h.from.data(), h.from.size())) << ", "
            << AddressText({m.origin.zone, m.origin.net, m.origin.node, m.origin.point}) << "\n";
        out << "  to         " << Visible(FieldText(h.to.data(), h.to.size())) << ", "
            << AddressText({m.destination.zone, m.destination.net, m.destination.node, m.destination.point})
            << "\n";
        out << "  attributes " << AttributeText(h.attribute) << ", cost " << h.cost << "\n";
        out << "  date       " << Visible(FieldText(h.date.data(), h.date.size())) << "\n";
        out << "  subject    " << Visible(FieldText(h.subject.data(), h.subject.size())) << "\n";
        out << "  area       " << (area.empty() ? "none (netmail)" : Visible(area)) << "\n";
        for (const std::string& k : kludges) out << "  kludge     " << Visible(k) << "\n";
        if (seenBy > 0) out << "  SEEN-BY    " << seenBy << (seenBy == 1 ? " line" : " lines") << "\n";
        out << "  text       " << body.size() << " bytes\n";
      }
    }
    offset = next;
  }
  if (ended) {
    // The reader ends at an end word or where the file ends behind a message.
    if (offset >= size) {
      notes.push_back("no end word (a working packet, or one cut behind a message)");
    } else if (size - offset > 2) {
      notes.push_back(std::to_string(size - offset - 2) + " bytes behind the end word");
    }
  }
  if (!check) {
    out << "\n" << number << (number == 1 ? " message" : " messages") << "\n";
    for (const std::string& f : faults) out << "fault: " << f << "\n";
    for (const std::string& n : notes) out << "note: " << n << "\n";
  }
  return report();
}

}  // namespace

int RunPacketTool(const Platform& platform, const std::vector<std::string>& arguments, std::ostream& out,
                  std::ostream& err) {
  try {
    if (AnswerHelpOrVersion(arguments, kUsage, kPacketToolVersion, out)) return 0;
    Options options = ParseOptions(arguments);
    try {
      return Run(platform, options, out, err);
    } catch (const RunTermination& termination) {
      err << "varno-pkt: " << options.file << ": " << ErrorText(termination.code) << "\n";
      return 1;
    }
  } catch (const UsageError& usage) {
    err << "varno-pkt: " << usage.text << " (varno-pkt --help shows the usage)\n";
    return 2;
  }
}
