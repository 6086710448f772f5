#pragma once

// The runs of ASCII and the NUL searches of every kernel, written once over a register type
// `Vec`. A kernel's source includes this inside its unnamed namespace, so that each kernel has
// its own copies, and inside its target region where it has one, so that they are built for
// its instruction set and run only where the dispatch chose it; it includes first what this
// uses (<cstddef>, <iterator>, <type_traits>, runtime/UtfKernel.h and runtime/UtfRules.h).
//
// `Vec` gives: `Reg`, a register of `lanes` bytes; `Narrower`, the register type that takes
// text shorter than one register (void: one unit at a time by runtime/UtfRules.h); load(p);
// either(a, b), the bitwise or; lessOne8(x) and lessOne16(x), each byte or unit less one;
// highBytes(x), a mask of the bytes whose top bit is set; wideUnits(a, b), a mask of the
// units of two registers that are not ASCII; firstMarked(mask), the lane of the first that a
// mask (not 0) marks; anyWide(x), whether x holds such a unit; widen(q, p), the `lanes`
// bytes at p stored as units; narrow(q, a, b), the units of two registers stored as bytes
// (exact for ASCII); zeroBytes(x) and zeroUnits(a, b), masks of the NUL bytes and units.

// What a run looks at: units or bytes as they are, or, when NUL ends the run too,
// (x - 1) | x, which is not ASCII exactly when x is not in 1..0x7F. One range check finds
// both a NUL and what is not ASCII.
template <typename Vec, bool beforeNul>
typename Vec::Reg byteFlags(typename Vec::Reg x) noexcept {
    if constexpr (beforeNul) {
        return Vec::either(Vec::lessOne8(x), x);
    } else {
        return x;
    }
}

template <typename Vec, bool beforeNul>
typename Vec::Reg unitFlags(typename Vec::Reg x) noexcept {
    if constexpr (beforeNul) {
        return Vec::either(Vec::lessOne16(x), x);
    } else {
        return x;
    }
}

// The lanes of a block before the first that `mask` marks: all of them when it marks none.
template <typename Vec, typename Mask>
std::size_t lanesBefore(Mask mask) noexcept {
    return mask == 0 ? Vec::lanes : Vec::firstMarked(mask);
}

// The length of the run in the `lanes` bytes at p, which go to q widened whatever they are.
template <typename Vec, bool beforeNul>
std::size_t copyBlock(const UtfRules::Byte* p, char16_t* q) noexcept {
    const auto stops = Vec::highBytes(byteFlags<Vec, beforeNul>(Vec::load(p)));
    Vec::widen(q, p);
    return lanesBefore<Vec>(stops);
}

// As above, `lanes` units to bytes. Always inline: the word's pack of the mask would
// otherwise leave it out of line, a call for every 8 units of a name.
template <typename Vec, bool beforeNul>
[[gnu::always_inline]] inline std::size_t copyBlock(const char16_t* p, UtfRules::Byte* q) noexcept {
    const auto a = Vec::load(p);
    const auto b = Vec::load(p + Vec::lanes / 2);
    Vec::narrow(q, a, b);
    return lanesBefore<Vec>(
        Vec::wideUnits(unitFlags<Vec, beforeNul>(a), unitFlags<Vec, beforeNul>(b)));
}

// Copies the stretches of 64 ASCII bytes at p (of `size`) to units until one that holds
// another byte; returns how many bytes. Out of line, so that a name, which has no such
// stretch, pays for none of its registers.
template <typename Vec, bool beforeNul>
[[gnu::noinline]] std::size_t copyStretches(const UtfRules::Byte* p, std::size_t size,
                                            char16_t* out) noexcept {
    std::size_t n = 0;
    for (; size - n >= 64; n += 64) {
        auto flags = byteFlags<Vec, beforeNul>(Vec::load(p + n));
        for (std::size_t i = Vec::lanes; i < 64; i += Vec::lanes) {
            flags = Vec::either(flags, byteFlags<Vec, beforeNul>(Vec::load(p + n + i)));
        }
        if (Vec::highBytes(flags) != 0) {
            break;
        }
        for (std::size_t i = 0; i < 64; i += Vec::lanes) {
            Vec::widen(out + n + i, p + n + i);
        }
    }
    return n;
}

// As above, units to bytes.
template <typename Vec, bool beforeNul>
[[gnu::noinline]] std::size_t copyStretches(const char16_t* p, std::size_t size,
                                            UtfRules::Byte* out) noexcept {
    constexpr std::size_t lanes = Vec::lanes;
    std::size_t n = 0;
    for (; size - n >= 64; n += 64) {
        typename Vec::Reg x[128 / lanes];
        auto flags = unitFlags<Vec, beforeNul>(x[0] = Vec::load(p + n));
        for (std::size_t i = 1; i < std::size(x); ++i) {
            flags = Vec::either(flags,
                                unitFlags<Vec, beforeNul>(x[i] = Vec::load(p + n + i * lanes / 2)));
        }
        if (Vec::anyWide(flags)) {
            break;
        }
        for (std::size_t i = 0; i < std::size(x); i += 2) {
            Vec::narrow(out + n + i * lanes / 2, x[i], x[i + 1]);
        }
    }
    return n;
}

// copyAscii below a register, one unit at a time by the rules: out of line, where its loop
// does not crowd the blocks of longer text.
template <bool beforeNul, typename In, typename Out>
[[gnu::noinline]] std::size_t copyAsciiUnits(const In* p, std::size_t size, Out* out) noexcept {
    return UtfRules::copyAsciiRun<beforeNul>(p, size, out);
}

// Copies the ASCII bytes or units of [p, p + size) (1..0x7F with `beforeNul`) to out,
// widened or narrowed, until the first other one: 64 at a time, then a register at a time,
// then in a last register that ends with the text and overlaps the one before it (what they
// share belongs to the run); returns how many. What follows the run in out is written over.
template <typename Vec, bool beforeNul, typename In, typename Out>
std::size_t copyAscii(const In* p, std::size_t size, Out* out) noexcept {
    constexpr std::size_t lanes = Vec::lanes;
    if (size < lanes) {
        if constexpr (std::is_void_v<typename Vec::Narrower>) {
            return copyAsciiUnits<beforeNul>(p, size, out);
        } else {
            return copyAscii<typename Vec::Narrower, beforeNul>(p, size, out);
        }
    }
    std::size_t n = size < 64 ? 0 : copyStretches<Vec, beforeNul>(p, size, out);
    for (; size - n >= lanes; n += lanes) {
        if (const std::size_t run = copyBlock<Vec, beforeNul>(p + n, out + n); run != lanes) {
            return n + run;
        }
    }
    return n == size
               ? size
               : size - lanes + copyBlock<Vec, beforeNul>(p + size - lanes, out + size - lanes);
}

// copyAscii in the kernel table's forms.
template <typename Vec, bool beforeNul>
std::size_t widenAscii(const char* p, const char* end, char16_t* out) noexcept {
    return copyAscii<Vec, beforeNul>(reinterpret_cast<const UtfRules::Byte*>(p),
                                     static_cast<std::size_t>(end - p), out);
}

template <typename Vec, bool beforeNul>
std::size_t narrowAscii(const char16_t* p, const char16_t* end, char* out) noexcept {
    return copyAscii<Vec, beforeNul>(p, static_cast<std::size_t>(end - p),
                                     reinterpret_cast<UtfRules::Byte*>(out));
}

// The NUL units or bytes of the block of `lanes` at p, as a mask.
template <typename Vec>
auto nulsAt(const char16_t* p) noexcept {
    return Vec::zeroUnits(Vec::load(p), Vec::load(p + Vec::lanes / 2));
}
template <typename Vec>
auto nulsAt(const char* p) noexcept {
    return Vec::zeroBytes(Vec::load(p));
}

// The position of the first NUL unit (byte) of [p, end), or its size: a block of `lanes`
// at a time, the last one ending with the text and overlapping the one before, which held
// no NUL. Names and log lines are short, and memchr's set-up costs about as much again as
// their search.
template <typename Vec, typename Unit>
std::size_t findNul(const Unit* p, const Unit* end) noexcept {
    constexpr std::size_t lanes = Vec::lanes;
    const auto size = static_cast<std::size_t>(end - p);
    if (size < lanes) {
        if constexpr (std::is_void_v<typename Vec::Narrower>) {
            std::size_t n = 0;
            while (n != size && p[n] != 0) {
                ++n;
            }
            return n;
        } else {
            return findNul<typename Vec::Narrower>(p, end);
        }
    }
    std::size_t n = 0;
    for (; size - n > lanes; n += lanes) {
        if (const auto nul = nulsAt<Vec>(p + n); nul != 0) {
            return n + lanesBefore<Vec>(nul);
        }
    }
    return size - lanes + lanesBefore<Vec>(nulsAt<Vec>(end - lanes));
}
