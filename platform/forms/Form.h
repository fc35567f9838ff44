#pragma once

// TForm: a top-level window that owns its components.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gifkit/platform/Classes.h"
#include "gifkit/platform/Colors.h"
#include "gifkit/platform/Types.h"
#include "gifkit/platform/forms/Component.h"
#include "gifkit/platform/forms/Font.h"

namespace platform {

class TControl;
struct TFormImpl;

enum TCloseAction : std::uint8_t { caNone = 0, caHide = 1 };

// Runs the form's OnDestroy (while its controls still exist) before deleting
// it: a destructor comes too late for a handler that reaches into a derived
// form's members.
struct TFormDeleter {
    void operator()(TForm* Form) const;
};
template <class T>
using TFormPtr = std::unique_ptr<T, TFormDeleter>;

class TForm : public TObject {
public:
    PLATFORM_CLASS_NAME(TForm)
    TForm();
    ~TForm() override;

    // Constructs a T and runs its OnCreate: a base constructor cannot run
    // the handler that the derived constructor sets.
    template <class T, class... A>
    static TFormPtr<T> Create(A&&... args) {
        TFormPtr<T> form(new T(std::forward<A>(args)...));
        form->AfterConstruction();
        return form;
    }
    // Runs OnCreate. Called by the factories.
    void AfterConstruction();
    // Runs OnDestroy, once. Called by TFormDeleter; the destructor calls it
    // when nobody did.
    void BeforeDestruction();

    // Creates a component owned by this form, which destroys it (in reverse
    // order of creation, after OnDestroy).
    template <class T>
    T* CreateComponent() {
        auto component = std::make_unique<T>(*this);
        T* created = component.get();
        FComponents.push_back(std::move(component));
        return created;
    }

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);

    // The outer frame of the window on the screen, in pixels. Before the
    // window system has put a frame around it, frame and client area are
    // the same.
    std::int32_t Left() const;
    std::int32_t Top() const;
    std::int32_t Width() const;
    std::int32_t Height() const;
    void SetBounds(std::int32_t ALeft, std::int32_t ATop, std::int32_t AWidth, std::int32_t AHeight);
    std::int32_t ClientWidth() const;
    std::int32_t ClientHeight() const;

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TFont& Font() { return FFont; }

    bool Visible() const;
    void Show();
    void Hide();
    // Asks the form to close, as the window's close button does: OnClose may
    // refuse (caNone); otherwise the form hides, and the application's main
    // form ends the application's message loop.
    void Close();

    std::function<void(TObject* Sender)> OnCreate;
    std::function<void(TObject* Sender)> OnDestroy;
    std::function<void(TObject* Sender, TCloseAction& Action)> OnClose;

    // For the forms layer.
    TFormImpl& Impl() const { return *FImpl; }
    // The focusable controls in tab order.
    std::vector<TControl*>& TabList() { return FTabList; }
    void ApplyTabOrder();
    // Whether the window may close now; runs OnClose and, for the main
    // form, ends the application.
    bool CloseQuery();

private:
    void ApplyFont();
    void ApplyBounds();

    std::unique_ptr<TFormImpl> FImpl;
    std::vector<std::unique_ptr<TComponent>> FComponents;
    std::vector<TControl*> FTabList;
    std::string FCaption;
    TRect FBounds{};
    bool FBoundsSet = false;
    TColor FColor = clBtnFace;
    TFont FFont;
    bool FCreated = false;
    bool FDestroying = false;
};

}  // namespace platform
