/*
 * Settles copying between objects by double dispatch, and converts string lists to and from text.
 * The destination's Assign hands over to the source's AssignTo, whose default turns back to the
 * destination to raise EConvertError.
 */
#include "gifkit/platform/Classes.h"

#include "gifkit/platform/SysUtils.h"

namespace platform {

void TPersistent::Assign(TPersistent* Source) {
    if (Source != nullptr) {
        TPersistentAccess::AssignTo(*Source, this);
        return;
    }
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest) {
    if (Dest == nullptr)
        throw EConvertError(Format(messages::SAssignError, ClassName(), "nil"));
    // Dest raises the error, so the message names it as the target.
    Dest->AssignError(this);
}

void TPersistent::AssignError(const TObject* Source) const {
    throw EConvertError(Format(messages::SAssignError, Source != nullptr ? Source->ClassName() : "nil", ClassName()));
}

void RaiseListIndexError(std::int64_t index) {
    throw EListError(Format(messages::SListIndexError, static_cast<int>(index)), ekOutOfRange);
}

std::string TStringList::Text() const {
    std::string text;
    for (const auto& line : FLines) {
        text += line;
        text += '\n';
    }
    return text;
}

void TStringList::SetText(const std::string& text) {
    FLines.Clear();
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            FLines.Add(line);
            line.clear();
            // CR LF counts as one break: "a\r\n\nb" gives "a", "" and "b".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    // Only an unterminated last line is still pending; a closing break adds no empty line.
    if (!line.empty())
        FLines.Add(line);
}

void TStringList::Assign(TPersistent* Source) {
    if (auto* other = dynamic_cast<TStringList*>(Source)) {
        if (other != this)
            FLines = other->FLines;
        return;
    }
    // Another kind of source may still fill the list through its own AssignTo; null raises.
    TPersistent::Assign(Source);
}

}  // namespace platform
