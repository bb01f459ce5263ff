// libFuzzer target: kestrova-data's reading of any file type as stored, and its JSON both ways.
// The first byte picks the file type, the rest is the file. Whatever the stored reader takes,
// JSON must carry it losslessly: packing the dumped JSON gives the bytes writing the record gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "record_json.h"
#include "records/file_types.h"

using namespace kestrova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  records::settings().stripCarriageReturns = false;
  const auto& types = records::FileTypes();
  const records::FileType& type = types[data[0] % types.size()];
  std::span<const uint8_t> file(data + 1, size - 1);
  auto record = type.make();
  uint32_t version = 0;
  if (!type.readStored(*record, file, &version, nullptr)) return 0;
  std::vector<uint8_t> written = type.writeStored(*record, version);
  datatool::Json json = datatool::Json::parse(datatool::ToJson(*record, version).dump());
  auto back = type.make();
  datatool::FromJson(*back, json, version);
  if (type.writeStored(*back, version) != written) std::abort();
  return 0;
}
