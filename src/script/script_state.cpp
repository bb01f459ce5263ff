#include "script/script_state.h"

#include <new>
#include <utility>

namespace kestrova::script {

namespace {

// Lies before every state, so that deleting it finds where it came from.
struct StateHeader {
  std::shared_ptr<ScriptMemory> memory;  // null: the heap
  std::pmr::memory_resource* resource = nullptr;
  size_t bytes = 0;  // the whole allocation, this header included
};

constexpr size_t kAlignment = alignof(std::max_align_t);
constexpr size_t kHeaderBytes = (sizeof(StateHeader) + kAlignment - 1) / kAlignment * kAlignment;
static_assert(alignof(CharaFlows) <= kAlignment);

void* allocate(size_t size, std::shared_ptr<ScriptMemory> memory) {
  std::pmr::memory_resource* resource = memory ? memory->resource() : std::pmr::new_delete_resource();
  const size_t bytes = kHeaderBytes + size;
  void* raw = resource->allocate(bytes, kAlignment);
  new (raw) StateHeader{std::move(memory), resource, bytes};
  return static_cast<char*>(raw) + kHeaderBytes;
}

}  // namespace

std::unique_ptr<CharaFlows> CharaFlows::make(const std::shared_ptr<ScriptMemory>& memory) {
  return std::unique_ptr<CharaFlows>(new (memory) CharaFlows(memory->resource()));
}

void* CharaFlows::operator new(size_t size) {
  return allocate(size, nullptr);
}

void* CharaFlows::operator new(size_t size, const std::shared_ptr<ScriptMemory>& memory) {
  return allocate(size, memory);
}

void CharaFlows::operator delete(void* p) {
  if (!p) return;
  void* raw = static_cast<char*>(p) - kHeaderBytes;
  StateHeader* header = std::launder(static_cast<StateHeader*>(raw));
  // The state's lists are gone already; the memory goes after the block is given back.
  const std::shared_ptr<ScriptMemory> memory = std::move(header->memory);
  std::pmr::memory_resource* resource = header->resource;
  const size_t bytes = header->bytes;
  header->~StateHeader();
  resource->deallocate(raw, bytes, kAlignment);
}

void CharaFlows::operator delete(void* p, const std::shared_ptr<ScriptMemory>&) {
  operator delete(p);
}

}  // namespace kestrova::script
