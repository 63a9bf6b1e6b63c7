// The disc-image extractor's directory-record reader over an untrusted
// image: the input is the image from sector 16 on (the volume descriptors;
// the system area before them is never read). The volume is read and the
// copy of "/DIDUDAR" and of the root planned; every folder and file the
// plan would create must have a name that stays inside the output folder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sound/iso_directory.h"

namespace {

struct tImage {
  const uint8_t* data;
  size_t size;
};

constexpr uint32_t SKIPPED_SECTORS = 16;

bool read_sector(void* user, uint32_t lsn, uint8_t* out) {
  const tImage* image = static_cast<const tImage*>(user);
  std::memset(out, 0, ISO_SECTOR_SIZE);
  if (lsn < SKIPPED_SECTORS) return true;
  const size_t at = static_cast<size_t>(lsn - SKIPPED_SECTORS) * ISO_SECTOR_SIZE;
  if (at >= image->size) return false;
  const size_t n = image->size - at < ISO_SECTOR_SIZE ? image->size - at : ISO_SECTOR_SIZE;
  std::memcpy(out, image->data + at, n);
  return true;
}

void check_plan(const tIsoTreePlan& plan) {
  int problems = 0;
  for (const tIsoStep& step : plan.aSteps) {
    if (step.eKind == ISO_STEP_PROBLEM || (step.eKind == ISO_STEP_DIR && !step.bListed)) ++problems;
    if (step.eKind == ISO_STEP_PROBLEM || step.sRelPath.empty()) continue;
    size_t at = 0;
    while (at <= step.sRelPath.size()) {
      size_t slash = step.sRelPath.find('/', at);
      if (slash == std::string::npos) slash = step.sRelPath.size();
      if (iso_name_refusal(step.sRelPath.substr(at, slash - at))) std::abort();
      at = slash + 1;
    }
  }
  if (problems != plan.iProblems) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tImage image{data, size};
  const uint64_t sectors = SKIPPED_SECTORS + (static_cast<uint64_t>(size) + ISO_SECTOR_SIZE - 1) / ISO_SECTOR_SIZE;
  const tIsoSectorReader reader{read_sector, &image, static_cast<uint32_t>(sectors)};
  tIsoVolume volume{};
  std::string error;
  if (!iso_read_volume(reader, &volume, &error)) return 0;
  tIsoTreePlan plan;
  for (const char* start : {"/DIDUDAR", "/"}) {
    iso_plan_tree(reader, volume, start, &plan);
    check_plan(plan);
  }
  return 0;
}
