/*
 * Turns raw 2048-byte sectors, fetched through the caller's callback, into a flat list of copy
 * steps. iso_read_volume has to run first: it picks the root extent and the naming scheme that the
 * record parser consults for the rest of the work. iso_plan_tree then follows the start path one
 * part at a time and hands the folder it reaches to tPlanner, which recurses through iso_list_dir
 * and iso_parse_dir_records. Low-level failures travel up as an error string, and the planner
 * turns them and its own refusals into counted steps. Nothing is written to disk here.
 */
#include "sound/iso_directory.h"

#include <cstdio>
#include <cstring>
#include <set>

namespace {

// ISO 9660 leaves sectors 0 to 15 to the system, so the descriptors start after them.
constexpr uint32_t FIRST_DESCRIPTOR_LSN = 16;
constexpr int MAX_DESCRIPTORS = 64;   // volume descriptors before the terminator
constexpr int MAX_CONTINUATIONS = 8;  // Rock Ridge continuation areas of one record
// The last of these bytes, at index 32, is the name's length; the name itself starts at index 33.
constexpr size_t RECORD_HEADER = 33;  // bytes of a directory record before its name

// ISO 9660 stores the record fields read here in both byte orders, little-endian half first, so
// reading four bytes at the field's start is enough. Building the value from bytes works for any
// alignment and host order: 00 08 00 00 gives 2048.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Rounds up: 0 bytes take 0 sectors, 2048 take 1 and 2049 take 2. The 64-bit parameter keeps a
// size near the 32-bit limit from wrapping when 2047 is added.
uint32_t sectors_for(uint64_t bytes) { return static_cast<uint32_t>((bytes + ISO_SECTOR_SIZE - 1) / ISO_SECTOR_SIZE); }

// True when `count` sectors from `lsn` lie inside the image.
bool extent_inside(const tIsoSectorReader& reader, uint32_t lsn, uint64_t bytes) {
  // Added in 64 bits, so that a huge address cannot wrap round to a small one and pass. An extent
  // that ends exactly at the last sector is accepted.
  return static_cast<uint64_t>(lsn) + sectors_for(bytes) <= reader.uiSectorCount;
}

// A record's data starts after its extended attribute record; an address
// past the 32-bit range becomes one that no image holds.
uint32_t data_lsn(const uint8_t* record) {
  // Byte 1 is the length of the extended attribute record in blocks, which are sectors here
  // because other block sizes are turned down. An extent at 100 with one such block has its data
  // at 101.
  uint64_t lsn = static_cast<uint64_t>(le32(record + 2)) + record[1];
  return lsn > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(lsn);
}

// Folds only a to z, whatever the locale; all other bytes, UTF-8 ones included, must match
// exactly.
bool ascii_equal_nocase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Plain and Joliet names carry a version after ";" and a lone "." when they
// have no extension; neither is part of the file's name.
std::string without_version(std::string name) {
  // The version has to go first, since only then is the lone dot at the end: "README.;1" becomes
  // "README." and then "README".
  size_t semicolon = name.find(';');
  if (semicolon != std::string::npos) name.resize(semicolon);
  // The dot stays when the name has another one ("A.B.") or is nothing but the dot.
  if (name.size() > 1 && name.back() == '.' && name.find('.') == name.size() - 1) name.pop_back();
  return name;
}

// The lead byte holds the top bits and each byte after it six more: 0xE9 becomes C3 A9. The
// caller's values end at 0x10FFFF, the most a surrogate pair can give, so four bytes suffice.
void append_utf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | c >> 6));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | c >> 12));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | c >> 18));
    out->push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Joliet names are big-endian UTF-16. False for an odd length or a lone
// surrogate.
bool decode_joliet(const uint8_t* p, size_t n, std::string* out) {
  if (n % 2) return false;
  out->clear();
  for (size_t i = 0; i < n; i += 2) {
    uint32_t c = static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    if (c >= 0xD800 && c < 0xDC00) {
      // The low half needs bytes i + 2 and i + 3; without this check a name ending in a high half
      // would be read past its end.
      if (i + 3 >= n) return false;
      uint32_t low = static_cast<uint32_t>(p[i + 2] << 8 | p[i + 3]);
      if (low < 0xDC00 || low >= 0xE000) return false;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
      // step of i then passes over the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (c >= 0xDC00 && c < 0xE000) {
      return false;
    }
    append_utf8(out, c);
  }
  return true;
}

// What the Rock Ridge entries of one record say.
struct tRockRidge {
  // Grows piece by piece, because a long name may be split over several NM entries and even over
  // continuation areas.
  std::string sName;
  bool bHasName = false;
  bool bNameIsSelfOrParent = false;
  bool bRelocated = false;
  bool bChildLink = false;
  bool bSpecial = false;
  bool bHasContinuation = false;
  uint32_t uiContinuationLsn = 0, uiContinuationOffset = 0, uiContinuationLength = 0;
};

constexpr uint32_t POSIX_TYPE_MASK = 0170000, POSIX_DIRECTORY = 0040000, POSIX_REGULAR = 0100000;

// Reads the System Use entries in `p`; stops at a malformed entry or "ST".
void parse_susp(const uint8_t* p, size_t n, tRockRidge* rr) {
  size_t i = 0;
  while (i + 4 <= n) {
    const uint8_t* e = p + i;
    size_t length = e[2];
    // A length of 0 would leave i where it is and loop for ever. What was read before the bad
    // entry is kept.
    if (length < 4 || i + length > n) break;
    if (e[0] == 'N' && e[1] == 'M' && length >= 5) {
      // These flags stand for "." and ".." in place of a name, so the caller then keeps the
      // record's own name.
      if (e[4] & 0x06) rr->bNameIsSelfOrParent = true;
      rr->sName.append(reinterpret_cast<const char*>(e + 5), length - 5);
      rr->bHasName = true;
    } else if (e[0] == 'C' && e[1] == 'E' && length >= 28) {
      rr->bHasContinuation = true;
      // Each of the three fields takes eight bytes, both byte orders, which is why the offsets
      // step by 8.
      rr->uiContinuationLsn = le32(e + 4);
      rr->uiContinuationOffset = le32(e + 12);
      rr->uiContinuationLength = le32(e + 20);
    } else if (e[0] == 'P' && e[1] == 'X' && length >= 12) {
      // The type is in the top bits of the mode: 0100644 gives 0100000, a regular file, while a
      // symbolic link's 0120777 gives 0120000 and is marked special.
      uint32_t type = le32(e + 4) & POSIX_TYPE_MASK;
      if (type != POSIX_DIRECTORY && type != POSIX_REGULAR) rr->bSpecial = true;
    } else if (e[0] == 'S' && e[1] == 'L') {
      rr->bSpecial = true;
    } else if (e[0] == 'R' && e[1] == 'E') {
      rr->bRelocated = true;
    } else if (e[0] == 'C' && e[1] == 'L') {
      rr->bChildLink = true;
    } else if (e[0] == 'S' && e[1] == 'T') {
      // Ends this area only; a CE entry seen before it still leads to its continuation.
      break;
    }
    i += length;
  }
}

// The Rock Ridge entries of a record's System Use area and of the
// continuation areas it chains to (bounded, each inside one sector).
void read_rock_ridge(const tIsoSectorReader& reader, const uint8_t* sua, size_t n, tRockRidge* rr) {
  parse_susp(sua, n, rr);
  uint8_t sector[ISO_SECTOR_SIZE];
  for (int hop = 0; hop < MAX_CONTINUATIONS && rr->bHasContinuation; ++hop) {
    // Cleared before parsing, so that only a CE entry in the new area carries the chain on. The
    // hop limit ends a chain that points back at itself.
    rr->bHasContinuation = false;
    // The 64-bit sum cannot wrap, so offset and length together are known to stay inside the
    // one-sector buffer.
    uint64_t end = static_cast<uint64_t>(rr->uiContinuationOffset) + rr->uiContinuationLength;
    if (end > ISO_SECTOR_SIZE || rr->uiContinuationLsn >= reader.uiSectorCount) return;
    if (!reader.pfnRead(reader.pUser, rr->uiContinuationLsn, sector)) return;
    parse_susp(sector + rr->uiContinuationOffset, rr->uiContinuationLength, rr);
  }
}

// Windows takes these names as devices even with an extension, so only the part before the first
// dot counts, without trailing spaces: "nul.txt" is caught, "COM10" is not.
bool is_reserved_device_name(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const plain[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* device : plain)
    if (ascii_equal_nocase(base, device)) return true;
  if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
    std::string stem = base.substr(0, 3);
    if (ascii_equal_nocase(stem, "COM") || ascii_equal_nocase(stem, "LPT")) return true;
  }
  return false;
}

}  // namespace

// The first primary and the first Joliet descriptor win. A read error or a foreign sector only
// ends the search, so a primary volume found before it still counts. On false, the volume is left
// untouched.
bool iso_read_volume(const tIsoSectorReader& reader, tIsoVolume* volume, std::string* error) {
  uint8_t sector[ISO_SECTOR_SIZE];
  bool have_primary = false, have_joliet = false;
  uint32_t joliet_lsn = 0, joliet_size = 0;
  for (int i = 0; i < MAX_DESCRIPTORS; ++i) {
    uint32_t lsn = FIRST_DESCRIPTOR_LSN + static_cast<uint32_t>(i);
    if (lsn >= reader.uiSectorCount || !reader.pfnRead(reader.pUser, lsn, sector)) break;
    if (std::memcmp(sector + 1, "CD001", 5) != 0) break;
    uint8_t type = sector[0];
    if (type == 255) break;
    // Both descriptor kinds embed the root folder's record at byte 156, so data_lsn and the size
    // offset work on it as on any other record.
    const uint8_t* root = sector + 156;
    if (type == 1 && !have_primary) {
      if (le16(sector + 128) != ISO_SECTOR_SIZE) {
        *error = "the volume's block size is not 2048 bytes";
        return false;
      }
      volume->uiRootLsn = data_lsn(root);
      volume->uiRootSize = le32(root + 10);
      have_primary = true;
    } else if (type == 2 && !have_joliet && le16(sector + 128) == ISO_SECTOR_SIZE && sector[88] == '%' &&
               sector[89] == '/' && (sector[90] == '@' || sector[90] == 'C' || sector[90] == 'E')) {
      // The escape sequences "%/@", "%/C" and "%/E" mark the three Joliet levels; a type 2
      // descriptor without one of them is passed over.
      joliet_lsn = data_lsn(root);
      joliet_size = le32(root + 10);
      have_joliet = true;
    }
  }
  if (!have_primary) {
    *error = "no ISO 9660 primary volume descriptor";
    return false;
  }
  // Plain names hold until something better shows up. A root that cannot be read just below is no
  // error yet; it only means that Rock Ridge is not detected.
  volume->eNames = ISO_NAMES_PLAIN;
  volume->uiSuspSkip = 0;

  // Rock Ridge announces itself with an "SP" entry in the root's "." record.
  if (volume->uiRootLsn < reader.uiSectorCount && reader.pfnRead(reader.pUser, volume->uiRootLsn, sector)) {
    size_t length = sector[0], name_length = sector[32];
    // The System Use area starts at an even offset, so a name of even length is followed by a pad
    // byte: length 1 gives 34, length 8 gives 42.
    size_t sua = RECORD_HEADER + name_length + (name_length % 2 == 0 ? 1 : 0);
    if (length >= sua + 7 && length <= ISO_SECTOR_SIZE) {
      const uint8_t* sp = sector + sua;
      if (sp[0] == 'S' && sp[1] == 'P' && sp[2] >= 7 && sp[4] == 0xBE && sp[5] == 0xEF) {
        volume->eNames = ISO_NAMES_ROCK_RIDGE;
        volume->uiSuspSkip = sp[6];
      }
    }
  }
  // Joliet has a folder tree of its own, so root and naming must change together. Rock Ridge is
  // preferred and keeps the primary root.
  if (volume->eNames == ISO_NAMES_PLAIN && have_joliet) {
    volume->eNames = ISO_NAMES_JOLIET;
    volume->uiRootLsn = joliet_lsn;
    volume->uiRootSize = joliet_size;
  }
  return true;
}

// One malformed record fails the whole folder, and the entries decoded before it stay in the
// vector, so the result must be checked before the list is used.
bool iso_parse_dir_records(const tIsoSectorReader& reader, const tIsoVolume& volume, const uint8_t* data, size_t size,
                           std::vector<tIsoDirEntry>* entries, std::string* error) {
  entries->clear();
  size_t at = 0;
  while (at < size) {
    // The next sector boundary: at 2100 it is 4096. It is cut to the folder's size when that is
    // not a whole number of sectors.
    size_t sector_end = (at / ISO_SECTOR_SIZE + 1) * ISO_SECTOR_SIZE;
    if (sector_end > size) sector_end = size;
    size_t length = data[at];
    if (length == 0) {  // the rest of this sector is padding
      at = sector_end;
      continue;
    }
    const uint8_t* r = data + at;
    // Byte 32 is read only when the record is long enough to have it, since a short one may end at
    // the edge of the data.
    size_t name_length = length > RECORD_HEADER ? r[32] : 0;
    if (length < RECORD_HEADER + 1 || at + length > sector_end || RECORD_HEADER + name_length > length) {
      char text[96];
      std::snprintf(text, sizeof text, "malformed directory record at byte %zu", at);
      *error = text;
      return false;
    }
    tIsoDirEntry e{};
    e.uiFlags = r[25];
    e.bDirectory = (e.uiFlags & 0x02) != 0;
    e.uiLsn = data_lsn(r);
    e.uiSize = le32(r + 10);
    e.sRawName.assign(reinterpret_cast<const char*>(r + 33), name_length);
    // A one-byte name of 0 is the folder itself and of 1 its parent. Such entries keep an empty
    // sName.
    e.bSelfOrParent = name_length == 1 && (r[33] == 0 || r[33] == 1);

    if (!e.bSelfOrParent) {
      if (volume.eNames == ISO_NAMES_JOLIET) {
        std::string decoded;
        if (decode_joliet(r + 33, name_length, &decoded))
          e.sName = without_version(decoded);
        else
          e.bBadName = true;
      } else {
        e.sName = without_version(e.sRawName);
      }
      if (volume.eNames == ISO_NAMES_ROCK_RIDGE) {
        // uiSuspSkip comes from the volume's SP entry. The comparison below must precede the
        // subtraction, which would wrap for a record without a System Use area.
        size_t sua = RECORD_HEADER + name_length + (name_length % 2 == 0 ? 1 : 0) + volume.uiSuspSkip;
        if (sua < length) {
          tRockRidge rr;
          read_rock_ridge(reader, r + sua, length - sua, &rr);
          // The Rock Ridge name replaces the plain one as it stands; without one, the plain name
          // remains.
          if (rr.bHasName && !rr.bNameIsSelfOrParent) e.sName = rr.sName;
          e.bRelocated = rr.bRelocated;
          e.bChildLink = rr.bChildLink;
          e.bSpecialFile = rr.bSpecial;
        }
      }
    }
    entries->push_back(std::move(e));
    at += length;
  }
  return true;
}

bool iso_list_dir(const tIsoSectorReader& reader, const tIsoVolume& volume, uint32_t lsn, uint32_t size,
                  std::vector<tIsoDirEntry>* entries, std::string* error) {
  entries->clear();
  // Checked before the buffer is allocated, so that a false size cannot ask for more than 4 MiB.
  if (size == 0 || size > ISO_MAX_DIR_SIZE) {
    char text[96];
    std::snprintf(text, sizeof text, "a folder of %u bytes", size);
    *error = text;
    return false;
  }
  if (!extent_inside(reader, lsn, size)) {
    *error = "the folder lies beyond the end of the image";
    return false;
  }
  // Whole sectors are read but only `size` bytes are parsed: 5000 bytes take a buffer of 6144, and
  // the last 1144 are ignored.
  std::vector<uint8_t> data(static_cast<size_t>(sectors_for(size)) * ISO_SECTOR_SIZE);
  for (uint32_t i = 0; i < sectors_for(size); ++i) {
    if (!reader.pfnRead(reader.pUser, lsn + i, data.data() + static_cast<size_t>(i) * ISO_SECTOR_SIZE)) {
      char text[64];
      std::snprintf(text, sizeof text, "read error at LSN %u", lsn + i);
      *error = text;
      return false;
    }
  }
  return iso_parse_dir_records(reader, volume, data.data(), size, entries, error);
}

// The first reason that applies is returned, as a literal the caller must not free. The rules are
// the same on every platform, and UTF-8 bytes from 0x80 up pass.
const char* iso_name_refusal(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "the name is a folder reference";
  if (name.find("..") != std::string::npos) return "the name holds \"..\"";
  if (name.size() > static_cast<size_t>(ISO_MAX_NAME)) return "the name is too long";
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c == ':') return "the name holds a path separator or a drive colon";
    if (c < 0x20 || c == 0x7F) return "the name holds a control character";
  }
  if (is_reserved_device_name(name)) return "the name is a device name";
  return nullptr;
}

std::string iso_printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // The backslash is escaped too, so that one in the output always begins an escape. A line
    // break becomes \x0A and cannot split a log line.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

namespace {

// The state of one plan, shared by the whole recursion. It borrows the reader, volume and plan
// from iso_plan_tree, which fills the fields by position, so their order matters.
struct tPlanner {
  const tIsoSectorReader& reader;
  const tIsoVolume& volume;
  tIsoTreePlan* plan;
  std::set<uint32_t> visited;  // folders already read, by first sector
  // Counted over all folders together, refused entries included.
  int entries = 0;

  void problem(const std::string& image_path, const std::string& why) {
    tIsoStep s{};
    s.eKind = ISO_STEP_PROBLEM;
    s.sImagePath = image_path;
    s.sProblem = why;
    plan->aSteps.push_back(std::move(s));
    ++plan->iProblems;
  }

  // Walks depth first. The folder's own step is added before those of its entries, so that a
  // copier working in order has the folder before its contents.
  void folder(uint32_t lsn, uint32_t size, const std::string& image_path, const std::string& rel_path, int depth) {
    // Entered before the listing, so that a record inside the folder which points at the folder
    // itself is refused as well.
    visited.insert(lsn);
    tIsoStep dir{};
    dir.eKind = ISO_STEP_DIR;
    dir.sImagePath = image_path.empty() ? "/" : image_path;
    dir.sRelPath = rel_path;
    dir.uiLsn = lsn;
    dir.uiSize = size;
    std::vector<tIsoDirEntry> list;
    std::string error;
    dir.bListed = iso_list_dir(reader, volume, lsn, size, &list, &error);
    // This step counts as the problem itself; no separate problem step is added for it.
    if (!dir.bListed) {
      dir.sProblem = error;
      ++plan->iProblems;
    }
    plan->aSteps.push_back(dir);
    if (!dir.bListed) return;

    std::set<std::string> names;
    for (const tIsoDirEntry& e : list) {
      // A badly decoded name is empty too, so its flag is tested to let it through and be reported
      // below.
      if (e.bSelfOrParent || (e.sName.empty() && !e.bBadName)) continue;
      if (e.bRelocated || (e.uiFlags & 0x04)) continue;  // shown elsewhere / an associated file
      const std::string shown = image_path + "/" + iso_printable(e.bBadName ? e.sRawName : e.sName);
      // Only the entry that first exceeds the limit is reported. The count stays above it, so each
      // enclosing folder stops without a word at its next counted entry.
      if (++entries > ISO_MAX_ENTRIES) {
        if (entries == ISO_MAX_ENTRIES + 1) problem(shown, "the image holds too many entries");
        return;
      }
      if (e.bBadName) {
        problem(shown, "the name is not valid Joliet text");
        continue;
      }
      if (const char* why = iso_name_refusal(e.sName)) {
        problem(shown, why);
        continue;
      }
      // Names are compared byte for byte, so "A" and "a" differ. The name is taken even if a later
      // check refuses the entry.
      if (!names.insert(e.sName).second) {
        problem(shown, "a second entry of that name");
        continue;
      }
      if (e.bSpecialFile) {
        problem(shown, "not a regular file or folder");
        continue;
      }
      if (e.bChildLink) {
        problem(shown, "a folder moved elsewhere for depth (not supported)");
        continue;
      }
      // Such a record covers only part of its file. The file's last record lacks this flag, but
      // its name is already in the set, so it is refused as a duplicate and not planned as a whole
      // file.
      if (e.uiFlags & 0x80) {
        problem(shown, "a file of several extents (not supported)");
        continue;
      }
      // Built from the real name, not the escaped one, because the copy needs it; `shown` is for
      // problem messages.
      const std::string child_image = image_path + "/" + e.sName;
      const std::string child_rel = rel_path.empty() ? e.sName : rel_path + "/" + e.sName;
      if (e.bDirectory) {
        // The start folder has depth 0, so folders down to depth 16 are read and one at 17 is
        // refused.
        if (depth + 1 > ISO_MAX_DEPTH) {
          problem(shown, "folders nested too deep");
        } else if (visited.count(e.uiLsn)) {
          problem(shown, "the folder points back at one already read");
        } else {
          folder(e.uiLsn, e.uiSize, child_image, child_rel, depth + 1);
        }
        continue;
      }
      // An empty file has no data to check, so its address does not matter.
      if (e.uiSize > 0 && !extent_inside(reader, e.uiLsn, e.uiSize)) {
        problem(shown, "the file lies beyond the end of the image");
        continue;
      }
      tIsoStep f{};
      f.eKind = ISO_STEP_FILE;
      f.sImagePath = child_image;
      f.sRelPath = child_rel;
      f.uiLsn = e.uiLsn;
      f.uiSize = e.uiSize;
      plan->aSteps.push_back(std::move(f));
    }
  }
};

}  // namespace

// The plan is the only result: earlier steps are dropped and failures show in iProblems. A null,
// empty or "/" start path plans the whole image from the root.
void iso_plan_tree(const tIsoSectorReader& reader, const tIsoVolume& volume, const char* start_path,
                   tIsoTreePlan* plan) {
  plan->aSteps.clear();
  plan->iProblems = 0;
  tPlanner planner{reader, volume, plan, {}, 0};

  // Find the start folder part by part, without regard to case; the folders
  // on the way count as read, so that the tree cannot lead back to them.
  uint32_t lsn = volume.uiRootLsn, size = volume.uiRootSize;
  std::string image_path;
  const std::string wanted = start_path ? start_path : "";
  size_t at = 0;
  while (at < wanted.size()) {
    size_t slash = wanted.find('/', at);
    if (slash == std::string::npos) slash = wanted.size();
    // For "/DIDUDAR" the first part is empty and skipped; the second is "DIDUDAR", after which
    // `at` is 9, past the end.
    std::string part = without_version(wanted.substr(at, slash - at));
    at = slash + 1;
    if (part.empty()) continue;
    planner.visited.insert(lsn);
    std::vector<tIsoDirEntry> list;
    std::string error;
    bool found = false;
    if (iso_list_dir(reader, volume, lsn, size, &list, &error)) {
      error = "no such folder on the image";
      for (const tIsoDirEntry& e : list) {
        if (e.bDirectory && !e.bSelfOrParent && !e.bRelocated && ascii_equal_nocase(e.sName, part)) {
          lsn = e.uiLsn;
          size = e.uiSize;
          found = true;
          break;
        }
      }
    }
    // Takes the spelling of the caller's path, not that on the disc.
    image_path += "/" + part;
    if (found && planner.visited.count(lsn)) {
      found = false;
      error = "the folder points back at one already read";
    }
    // Leaves a single unlisted folder step and one problem, so a missing start folder cannot pass
    // for an empty one.
    if (!found) {
      tIsoStep dir{};
      dir.eKind = ISO_STEP_DIR;
      dir.bListed = false;
      dir.sImagePath = wanted;
      dir.sProblem = error;
      plan->aSteps.push_back(std::move(dir));
      ++plan->iProblems;
      return;
    }
  }
  // The relative path starts empty and the depth at 0, so the folders above the start folder count
  // towards neither.
  planner.folder(lsn, size, image_path, "", 0);
}
