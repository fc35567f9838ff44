#pragma once

#include "gifkit/Export.h"

// Ditherers map pixels to palette indices through a colour lookup, walking
// the rows in serpentine order: even rows left to right, odd rows right to
// left. The base maps each pixel to its nearest colour; the six
// error-diffusion kinds spread each pixel's error onto pixels not yet
// visited, with the kernel mirrored on right-to-left rows. A ditherer is
// made through its class, chosen at run time.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gifkit/gif/base/PlatformGraphics.h"
#include "gifkit/gif/color/ColorLookups.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

class TDitherEngine;

// A ditherer class: its name and its constructor from a row width and a
// lookup (not owned; it must outlive the ditherer).
struct TDitherEngineClass {
    const char* Name;
    std::unique_ptr<TDitherEngine> (*Create)(std::int32_t RowWidth, TColorLookup& Lookup);
};

class TDitherEngine : public TObject {
public:
    PLATFORM_CLASS_NAME(TDitherEngine)
    static const TDitherEngineClass ClassInfo;
    virtual const TDitherEngineClass& ClassType() const { return ClassInfo; }

    TDitherEngine(std::int32_t RowWidth, TColorLookup& Lookup) : FColorLookup(&Lookup), FRowWidth(RowWidth) {}

    // The index for the pixel at CurrentColumn; the Out parameters receive
    // the matched colour. Moves CurrentColumn by ColumnStep.
    virtual std::uint8_t DitherPixel(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& OutRed,
                                     std::uint8_t& OutGreen, std::uint8_t& OutBlue);
    // Ends a row: reverses the direction and moves CurrentColumn to the
    // first column of the next row.
    virtual void NextRow();
    // Maps one row: for each column from CurrentColumn on, in the direction
    // of ColumnStep, the pixel at Source + 3 x column (blue, green, red) to
    // Target[column], exactly as DitherPixel would. NextRow stays the
    // caller's.
    virtual void DitherRow(const std::uint8_t* Source, std::uint8_t* Target);

    // Passes over the pixel at CurrentColumn as one that makes no error: no
    // error spreads from it, and what it had gathered is dropped, so the
    // pixels after it read and spread their errors where they belong.
    virtual void SkipPixel() { StepColumn(); }

    void StepColumn() { FCurrentColumn += FColumnStep; }

    std::int32_t ColumnStep() const { return FColumnStep; }
    std::int32_t CurrentColumn() const { return FCurrentColumn; }
    TColorLookup& ColorLookup() const { return *FColorLookup; }
    std::int32_t RowWidth() const { return FRowWidth; }

protected:
    // For row loops that keep the column in a register.
    void SetCurrentColumn(std::int32_t Value) { FCurrentColumn = Value; }

private:
    std::int32_t FColumnStep = 1;
    std::int32_t FCurrentColumn = 0;
    TColorLookup* FColorLookup;
    std::int32_t FRowWidth;
};

// Floyd-Steinberg with a single next-row array: each next-row entry is built
// in two running sums (Below, BelowBehind), so that it is written once per
// row, and the share of the next pixel in the row is carried as 7 x Below
// (the last error).
class TFloydSteinbergDitherer final : public TDitherEngine {
public:
    PLATFORM_CLASS_NAME(TFloydSteinbergDitherer)
    static const TDitherEngineClass ClassInfo;
    const TDitherEngineClass& ClassType() const override { return ClassInfo; }

    TFloydSteinbergDitherer(std::int32_t RowWidth, TColorLookup& Lookup);

    std::uint8_t DitherPixel(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& OutRed,
                             std::uint8_t& OutGreen, std::uint8_t& OutBlue) override;
    void NextRow() override;
    void SkipPixel() override;
    void DitherRow(const std::uint8_t* Source, std::uint8_t* Target) override;

private:
    // The running state of a row, copied out of the members so that a row
    // loop keeps it in registers.
    struct TRowState;
    TRowState SaveState();
    void RestoreState(const TRowState& State);
    template <std::int32_t Step, class L>
    static std::uint8_t Diffuse(TRowState& State, L& Lookup, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue,
                                std::uint8_t& OutRed, std::uint8_t& OutGreen, std::uint8_t& OutBlue);
    template <std::int32_t Step, class L>
    void DiffuseRow(L& Lookup, const std::uint8_t* Source, std::uint8_t* Target);

    // The next row's errors, one entry per column plus one at either end:
    // entry c + 1 holds column c's red, green and blue side by side, so
    // that one position serves all three.
    std::vector<std::int32_t> FNextRowErrors;
    // The entry of the previous column in processing order.
    std::int32_t FNextRowCursor = 0;
    // Per channel: red, green, blue.
    std::int32_t FBelow[3] = {};
    std::int32_t FBelowBehind[3] = {};
};

// The kernels of five columns by three rows. Each kind sets its divisor and
// spreads the error itself.
class T5by3Ditherer : public TDitherEngine {
public:
    PLATFORM_CLASS_NAME(T5by3Ditherer)

    std::uint8_t DitherPixel(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& OutRed,
                             std::uint8_t& OutGreen, std::uint8_t& OutBlue) override;
    void NextRow() override;
    void SkipPixel() override;
    void DitherRow(const std::uint8_t* Source, std::uint8_t* Target) override;

    // Adds the weighted Error into the pixel's row and the two below, for
    // one channel; each pointer is at the entry of the pixel's column, and
    // "ahead" is ColumnStep.
    virtual void SpreadError(std::int32_t* Row0, std::int32_t* Row1, std::int32_t* Row2, std::int32_t Error) = 0;

    std::int32_t DoubleStep() const { return FDoubleStep; }
    std::int32_t WeightSum() const { return FWeightSum; }

protected:
    T5by3Ditherer(std::int32_t RowWidth, TColorLookup& Lookup, std::int32_t WeightSum);

private:
    // Kernel is this ditherer as its own class where that is known, so that
    // SpreadError is called directly.
    template <class Kernel, class L>
    std::uint8_t Diffuse(Kernel& Self, L& Lookup, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue,
                         std::uint8_t& OutRed, std::uint8_t& OutGreen, std::uint8_t& OutBlue);
    template <class Kernel>
    void DiffuseRow(Kernel& Self, const std::uint8_t* Source, std::uint8_t* Target);

    // Red, green, blue of the current row, then of the next, then of the
    // row after; entry c + 2 is column c.
    std::array<std::vector<std::int32_t>, 9> FErrorRows;
    // The entry of the current column, the same in every array.
    std::int32_t FErrorCursor = 2;
    std::int32_t FDoubleStep = 2;
    std::int32_t FWeightSum;
};

class TStuckiDitherer final : public T5by3Ditherer {
public:
    PLATFORM_CLASS_NAME(TStuckiDitherer)
    static const TDitherEngineClass ClassInfo;
    const TDitherEngineClass& ClassType() const override { return ClassInfo; }

    TStuckiDitherer(std::int32_t RowWidth, TColorLookup& Lookup) : T5by3Ditherer(RowWidth, Lookup, 42) {}
    void SpreadError(std::int32_t* Row0, std::int32_t* Row1, std::int32_t* Row2, std::int32_t Error) override;
};

class TSierraDitherer final : public T5by3Ditherer {
public:
    PLATFORM_CLASS_NAME(TSierraDitherer)
    static const TDitherEngineClass ClassInfo;
    const TDitherEngineClass& ClassType() const override { return ClassInfo; }

    TSierraDitherer(std::int32_t RowWidth, TColorLookup& Lookup) : T5by3Ditherer(RowWidth, Lookup, 32) {}
    void SpreadError(std::int32_t* Row0, std::int32_t* Row1, std::int32_t* Row2, std::int32_t Error) override;
};

// Jarvis, Judice and Ninke.
class TJaJuNiDitherer final : public T5by3Ditherer {
public:
    PLATFORM_CLASS_NAME(TJaJuNiDitherer)
    static const TDitherEngineClass ClassInfo;
    const TDitherEngineClass& ClassType() const override { return ClassInfo; }

    TJaJuNiDitherer(std::int32_t RowWidth, TColorLookup& Lookup) : T5by3Ditherer(RowWidth, Lookup, 48) {}
    void SpreadError(std::int32_t* Row0, std::int32_t* Row1, std::int32_t* Row2, std::int32_t Error) override;
};

// Stevenson-Arce: seven columns by four rows, every other column.
class TSteveArcheDitherer final : public TDitherEngine {
public:
    PLATFORM_CLASS_NAME(TSteveArcheDitherer)
    static const TDitherEngineClass ClassInfo;
    const TDitherEngineClass& ClassType() const override { return ClassInfo; }

    TSteveArcheDitherer(std::int32_t RowWidth, TColorLookup& Lookup);

    std::uint8_t DitherPixel(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& OutRed,
                             std::uint8_t& OutGreen, std::uint8_t& OutBlue) override;
    void NextRow() override;
    void SkipPixel() override;
    void DitherRow(const std::uint8_t* Source, std::uint8_t* Target) override;

private:
    template <class L>
    std::uint8_t Diffuse(L& Lookup, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& OutRed,
                         std::uint8_t& OutGreen, std::uint8_t& OutBlue);

    // Red, green, blue of the current row and of each of the three below;
    // entry c + 3 is column c.
    std::array<std::vector<std::int32_t>, 12> FErrorRows;
    std::int32_t FErrorCursor = 3;
    std::int32_t FDoubleStep = 2;
    std::int32_t FTripleStep = 3;
};

class TBurkesDitherer final : public TDitherEngine {
public:
    PLATFORM_CLASS_NAME(TBurkesDitherer)
    static const TDitherEngineClass ClassInfo;
    const TDitherEngineClass& ClassType() const override { return ClassInfo; }

    TBurkesDitherer(std::int32_t RowWidth, TColorLookup& Lookup);

    std::uint8_t DitherPixel(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& OutRed,
                             std::uint8_t& OutGreen, std::uint8_t& OutBlue) override;
    void NextRow() override;
    void SkipPixel() override;
    void DitherRow(const std::uint8_t* Source, std::uint8_t* Target) override;

private:
    template <class L>
    std::uint8_t Diffuse(L& Lookup, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& OutRed,
                         std::uint8_t& OutGreen, std::uint8_t& OutBlue);

    // Red, green, blue of the current and of the next row; entry c + 2 is
    // column c.
    std::array<std::vector<std::int32_t>, 6> FErrorRows;
    std::int32_t FErrorCursor = 2;
    std::int32_t FDoubleStep = 2;
};

}  // namespace gif

GIFKIT_PUBLIC_END
