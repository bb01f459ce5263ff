#pragma once
// An AVX2 and a plain version of a hot loop, picked at load time. ThreadSanitizer instruments
// the function that picks one, which runs before its runtime has started, so a
// ThreadSanitizer build keeps the plain version only.
#if defined(__SANITIZE_THREAD__)
#define KESTROVA_AVX2_CLONES
#else
#define KESTROVA_AVX2_CLONES [[gnu::target_clones("avx2", "default")]]
#endif
