#pragma once

#include "gifkit/Export.h"

// Small value types that several subsystems share: the document's settings
// (how frames are reduced, coded and drawn) are stored in these.

#include <cstdint>

GIFKIT_PUBLIC_BEGIN

namespace gif {

// How true-colour pixels are reduced to a palette.
enum TReductionMethod : std::uint8_t {
    rdNone = 0,
    rdWindows20 = 1,
    rdWindows256 = 2,
    rdWindowsGray = 3,
    rdMonochrome = 4,
    rdGrayScale = 5,
    rdNetscape = 6,
    rdQuantize = 7,
    rdQuantizeWindows = 8,
    rdPalette = 9,
    // A palette made for the frame by the perceptual quantiser
    // (gif/color/PerceptualQuantizer.h), with its own error diffusion.
    rdPerceptual = 10,
};

// Which error diffusion maps pixels onto that palette.
enum TDitherKind : std::uint8_t {
    dkNearest = 0,
    dkFloydSteinberg = 1,
    dkStucki = 2,
    dkSierra = 3,
    dkJaJuNi = 4,
    dkSteveArche = 5,
    dkBurkes = 6,
};

// Which coder writes a frame's image data.
enum TGIFCompressionKind : std::uint8_t { ckLZW = 0, ckRLE = 1 };

// Drawing and animation switches, by bit number.
enum TGIFDrawOption : std::uint8_t {
    dfThreaded = 0,
    dfTransparent = 1,
    dfAnimate = 2,
    dfRepeat = 3,
    dfLoopForever = 4,
    dfCheckCanvas = 5,
    dfDirect = 6,
    dfResetEachPass = 7,
    dfTiled = 8,
    dfWebPalette = 9,
    dfWebPaletteIfPaletted = 10,
};

// A set over an enumeration of bit numbers, stored in Storage.
template <class Enum, class Storage>
class TSmallSet {
public:
    constexpr TSmallSet() = default;
    constexpr explicit TSmallSet(Storage Bits) : FBits(Bits) {}
    constexpr Storage Bits() const { return FBits; }
    constexpr bool Contains(Enum Value) const { return (FBits & Mask(Value)) != 0; }
    constexpr void Include(Enum Value) { FBits = static_cast<Storage>(FBits | Mask(Value)); }
    constexpr void Exclude(Enum Value) { FBits = static_cast<Storage>(FBits & ~Mask(Value)); }
    friend constexpr bool operator==(TSmallSet, TSmallSet) = default;

private:
    static constexpr Storage Mask(Enum Value) { return static_cast<Storage>(Storage{1} << Value); }
    Storage FBits = 0;
};

using TGIFDrawFlags = TSmallSet<TGIFDrawOption, std::uint16_t>;

}  // namespace gif

GIFKIT_PUBLIC_END
