#pragma once

namespace Windlass {

// Internal result codes of the recorder's parts; they never reach the interface except through
// Open and
// CapstanRemuxToPlain. Both are negative as int.
constexpr int kCapstanBadArgument = static_cast<int>(0x90500001u);
constexpr int kCapstanOutOfMemory = static_cast<int>(0x90500005u);

} // namespace Windlass
