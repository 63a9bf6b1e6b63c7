// The ISO 9660 directory-record reader of the disc-image extractor: finds a
// volume's root, lists directory extents and plans the copy of a folder tree,
// reading sectors through a callback (an ISO file or a disc image opened with
// libcdio). An image is untrusted input, so every record is checked before it
// is believed: names that could leave the output folder or that a file system
// would take as something else are refused, a folder that points back at one
// already read is not read again, and depth, folder size and entry count are
// bounded. Names come from Rock Ridge when the volume has it, else from a
// Joliet volume, else from the plain records (without the ";1" version).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t ISO_SECTOR_SIZE = 2048;
constexpr int ISO_MAX_DEPTH = 16;                // folders below the start folder
constexpr uint32_t ISO_MAX_DIR_SIZE = 4u << 20;  // bytes of one folder's records
constexpr int ISO_MAX_ENTRIES = 100000;          // entries of one tree
constexpr int ISO_MAX_NAME = 255;                // bytes of a decoded name

// Reads one 2048-byte sector; false on a read error.
struct tIsoSectorReader {
  bool (*pfnRead)(void* pUser, uint32_t uiLsn, uint8_t* pOut);
  void* pUser;
  uint32_t uiSectorCount;  // sectors of the image; extents beyond it are refused
};

enum tIsoNames : uint8_t { ISO_NAMES_PLAIN, ISO_NAMES_ROCK_RIDGE, ISO_NAMES_JOLIET };

struct tIsoVolume {
  uint32_t uiRootLsn;
  uint32_t uiRootSize;
  tIsoNames eNames;
  uint8_t uiSuspSkip;  // bytes before the Rock Ridge entries of each record
};

// One record of a folder, decoded.
struct tIsoDirEntry {
  std::string sName;     // the decoded name (Rock Ridge as stored; plain and Joliet without ";version")
  std::string sRawName;  // the record's name bytes as stored
  uint32_t uiLsn;        // first sector of the data (after any extended attribute record)
  uint32_t uiSize;
  uint8_t uiFlags;  // the record's flag byte
  bool bDirectory;
  bool bSelfOrParent;  // the "." or ".." record of its folder
  bool bRelocated;     // Rock Ridge: the real place of a folder moved for depth (listed elsewhere)
  bool bChildLink;     // Rock Ridge: a stand-in for a moved folder
  bool bSpecialFile;   // Rock Ridge: a symbolic link, device, pipe or socket
  bool bBadName;       // the name could not be decoded (bad Joliet text)
};

// Reads the volume descriptors from sector 16 on. False (with `error`
// filled) when there is no primary volume of 2048-byte blocks.
bool iso_read_volume(const tIsoSectorReader& reader, tIsoVolume* volume, std::string* error);

// Decodes the records of one folder's extent (`data`, `size` bytes, records
// never crossing a sector). False (with `error`) on a malformed record.
bool iso_parse_dir_records(const tIsoSectorReader& reader, const tIsoVolume& volume, const uint8_t* data, size_t size,
                           std::vector<tIsoDirEntry>* entries, std::string* error);

// Reads and decodes the folder at `lsn` of `size` bytes.
bool iso_list_dir(const tIsoSectorReader& reader, const tIsoVolume& volume, uint32_t lsn, uint32_t size,
                  std::vector<tIsoDirEntry>* entries, std::string* error);

// Why a decoded name may not become a file or folder name, or null when it
// may: empty, "." or "..", holding "..", "/", "\", ":" or a control
// character, a device name (CON, PRN, AUX, NUL, COM1..9, LPT1..9, with or
// without an extension) or too long.
const char* iso_name_refusal(const std::string& name);

// `text` with every byte outside printable ASCII written as \xNN, for logs.
std::string iso_printable(const std::string& text);

// What copying a tree takes, in the order the folders are read (each
// folder's entries in record order, a subfolder where its record stands).
enum tIsoStepKind : uint8_t {
  ISO_STEP_DIR,      // a folder: create it (sRelPath); bListed says whether its records were read
  ISO_STEP_FILE,     // a file: copy uiSize bytes from uiLsn into sRelPath
  ISO_STEP_PROBLEM,  // an entry that was refused or could not be read: sProblem says why
};
struct tIsoStep {
  tIsoStepKind eKind;
  bool bListed;
  std::string sImagePath;  // "/DIDUDAR/SUB/FILE.TXT"
  std::string sRelPath;    // "SUB/FILE.TXT" below the start folder; "" for the start folder
  uint32_t uiLsn;
  uint32_t uiSize;
  std::string sProblem;
};
struct tIsoTreePlan {
  std::vector<tIsoStep> aSteps;
  int iProblems;  // problem steps plus folders that could not be listed
};

// Plans the copy of the folder `start_path` ("/DIDUDAR"; each part matched
// without regard to case, any ";version" ignored). Never reads a folder
// twice and never goes deeper than ISO_MAX_DEPTH.
void iso_plan_tree(const tIsoSectorReader& reader, const tIsoVolume& volume, const char* start_path,
                   tIsoTreePlan* plan);
