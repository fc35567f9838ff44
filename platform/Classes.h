#pragma once

#include "gifkit/Export.h"

// The root classes of the object model (TObject, TPersistent with Assign) and
// the platform's lists.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gifkit/platform/Exceptions.h"

GIFKIT_PUBLIC_BEGIN

namespace platform {

// Every class that takes part in Assign or in error messages names itself.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    virtual const char* ClassName() const { return "TObject"; }
};

// Declares ClassName for a class; used in each class body.
#define PLATFORM_CLASS_NAME(Name) \
    const char* ClassName() const override { return #Name; }

// Objects that can copy their state from one another. Assign first lets the
// source try (AssignTo); a pair that neither side knows raises the platform's
// conversion error.
class TPersistent : public TObject {
public:
    PLATFORM_CLASS_NAME(TPersistent)

    // Copies Source's state into this object; Source may be null.
    virtual void Assign(TPersistent* Source);

protected:
    // Copies this object's state into Dest; the default refuses.
    virtual void AssignTo(TPersistent* Dest);
    // Raises EConvertError "Cannot assign a <source> to a <this>".
    [[noreturn]] void AssignError(const TObject* Source) const;

    friend class TPersistentAccess;
};

// Lets one TPersistent call another's protected AssignTo, as Assign does.
class TPersistentAccess {
public:
    static void AssignTo(TPersistent& from, TPersistent* to) { from.AssignTo(to); }
};

[[noreturn]] void RaiseListIndexError(std::int64_t index);

// An ordered list with index checks. The platform's list holds untyped
// pointers; ours is typed.
template <class T>
class TList {
public:
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }

    const T& Items(std::int32_t index) const {
        Check(index);
        return FItems[static_cast<std::size_t>(index)];
    }
    T& Items(std::int32_t index) {
        Check(index);
        return FItems[static_cast<std::size_t>(index)];
    }
    const T& operator[](std::int32_t index) const { return Items(index); }
    T& operator[](std::int32_t index) { return Items(index); }

    std::int32_t Add(T item) {
        FItems.push_back(std::move(item));
        return Count() - 1;
    }
    void Insert(std::int32_t index, T item) {
        if (index < 0 || index > Count())
            RaiseListIndexError(index);
        FItems.insert(FItems.begin() + index, std::move(item));
    }
    void Delete(std::int32_t index) {
        Check(index);
        FItems.erase(FItems.begin() + index);
    }
    std::int32_t IndexOf(const T& item) const {
        for (std::size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i] == item)
                return static_cast<std::int32_t>(i);
        return -1;
    }
    // Removes the first occurrence; answers its former index or -1.
    std::int32_t Remove(const T& item) {
        const std::int32_t index = IndexOf(item);
        if (index >= 0)
            Delete(index);
        return index;
    }
    void Move(std::int32_t from, std::int32_t to) {
        if (from == to)
            return;
        Check(from);
        Check(to);
        T item = std::move(FItems[static_cast<std::size_t>(from)]);
        FItems.erase(FItems.begin() + from);
        FItems.insert(FItems.begin() + to, std::move(item));
    }
    void Exchange(std::int32_t a, std::int32_t b) {
        Check(a);
        Check(b);
        std::swap(FItems[static_cast<std::size_t>(a)], FItems[static_cast<std::size_t>(b)]);
    }
    const T& First() const { return Items(0); }
    const T& Last() const { return Items(Count() - 1); }
    void Clear() { FItems.clear(); }

    auto begin() { return FItems.begin(); }
    auto end() { return FItems.end(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    void Check(std::int32_t index) const {
        if (index < 0 || index >= Count())
            RaiseListIndexError(index);
    }

    std::vector<T> FItems;
};

// A list of text lines.
class TStringList : public TPersistent {
public:
    PLATFORM_CLASS_NAME(TStringList)

    std::int32_t Count() const { return FLines.Count(); }
    const std::string& Strings(std::int32_t index) const { return FLines.Items(index); }
    void SetStrings(std::int32_t index, std::string value) { FLines.Items(index) = std::move(value); }
    std::int32_t Add(std::string line) { return FLines.Add(std::move(line)); }
    void Insert(std::int32_t index, std::string line) { FLines.Insert(index, std::move(line)); }
    void Delete(std::int32_t index) { FLines.Delete(index); }
    std::int32_t IndexOf(const std::string& line) const { return FLines.IndexOf(line); }
    void Clear() { FLines.Clear(); }

    // The lines joined, each followed by a line break.
    std::string Text() const;
    // Replaces the lines by those of text, split at CR, LF or CR LF.
    void SetText(const std::string& text);

    void Assign(TPersistent* Source) override;

    auto begin() const { return FLines.begin(); }
    auto end() const { return FLines.end(); }

private:
    TList<std::string> FLines;
};

}  // namespace platform

GIFKIT_PUBLIC_END
