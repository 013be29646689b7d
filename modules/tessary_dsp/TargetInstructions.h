#pragma once

// Code for instruction sets beyond the build's own, chosen at run time by what the processor
// has: so one x86-64 binary runs everywhere and still uses the wider registers where they
// exist. GCC and Clang compile such code through their target attribute.
#if JUCE_USE_SIMD && (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
 #define TESSARY_RUNTIME_TARGETS 1
#else
 #define TESSARY_RUNTIME_TARGETS 0
#endif

// Code between these is compiled for the named instruction sets, whatever the build's own.
#define TESSARY_PRAGMA(text) _Pragma (#text)
#if defined(__clang__)
 #define TESSARY_BEGIN_TARGET(isa) TESSARY_PRAGMA (clang attribute push (__attribute__ ((target (isa))), apply_to = function))
 #define TESSARY_END_TARGET TESSARY_PRAGMA (clang attribute pop)
#else
 #define TESSARY_BEGIN_TARGET(isa) TESSARY_PRAGMA (GCC push_options) TESSARY_PRAGMA (GCC target (isa))
 #define TESSARY_END_TARGET TESSARY_PRAGMA (GCC pop_options)
#endif
