#pragma once

namespace corvexa {

// Whether this processor runs AVX2: asked once for the whole program. Each
// loop that has an AVX2 form reads it before it takes that form.
#if defined(__x86_64__) || defined(__i386__)
inline const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#else
inline constexpr bool kHaveAvx2 = false;
#endif

}  // namespace corvexa
