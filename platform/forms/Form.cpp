/*
 * Carries a form on a Qt window and runs its events at the right moments of its life. Show makes
 * the native window, fits the bounds to its frame and sets the first focus. Close and the window's
 * own close button both reach closeEvent, which lets CloseQuery decide. On destruction OnDestroy
 * runs first, then the components go, then the window.
 */
#include "gifkit/platform/forms/Form.h"

#include <QCloseEvent>
#include <QPalette>
#include <QWidget>
#include <QWindow>

#include "gifkit/platform/forms/Application.h"
#include "gifkit/platform/forms/Control.h"
#include "gifkit/platform/forms/Widgets.h"

namespace platform {

namespace {

// The window of a form: asks the form before it closes.
class FormWidget final : public QWidget {
public:
    explicit FormWidget(TForm& form) : FForm(form) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        // Stays false unless CloseQuery returns true, so an exception that CallHandler catches
        // from OnClose keeps the window open.
        bool allowed = false;
        CallHandler(&FForm, [&] { allowed = FForm.CloseQuery(); });
        if (allowed)
            event->accept();
        else
            event->ignore();
    }

private:
    TForm& FForm;
};

}  // namespace

void TFormDeleter::operator()(TForm* Form) const {
    Form->BeforeDestruction();
    delete Form;
}

TForm::TForm() : FImpl(std::make_unique<TFormImpl>()) {
    FImpl->Widget = new FormWidget(*this);
    FImpl->Widget->setAutoFillBackground(true);
    SetColor(clBtnFace);
    FFont.OnChange = [this](TObject*) { ApplyFont(); };
    // Needed once by hand, since OnChange fires only when a font property changes.
    ApplyFont();
}

TForm::~TForm() {
    BeforeDestruction();
    // Emptied here, not by the member destructors: a control's destructor uses FTabList, which is
    // declared after FComponents and would be gone before it.
    while (!FComponents.empty())
        FComponents.pop_back();
    delete FImpl->Widget.data();
}

void TForm::AfterConstruction() {
    if (FCreated)
        return;
    // Set before the handler runs, so that a nested call cannot run OnCreate twice.
    FCreated = true;
    if (OnCreate)
        OnCreate(this);
}

void TForm::BeforeDestruction() {
    if (FDestroying)
        return;
    FDestroying = true;
    if (OnDestroy)
        CallHandler(this, [this] { OnDestroy(this); });
}

void TForm::SetCaption(const std::string& Value) {
    FCaption = Value;
    FImpl->Widget->setWindowTitle(QString::fromStdString(Value));
}

std::int32_t TForm::Left() const { return FImpl->Widget->frameGeometry().x(); }
std::int32_t TForm::Top() const { return FImpl->Widget->frameGeometry().y(); }
std::int32_t TForm::Width() const { return FImpl->Widget->frameGeometry().width(); }
std::int32_t TForm::Height() const { return FImpl->Widget->frameGeometry().height(); }
std::int32_t TForm::ClientWidth() const { return FImpl->Widget->width(); }
std::int32_t TForm::ClientHeight() const { return FImpl->Widget->height(); }

void TForm::SetBounds(std::int32_t ALeft, std::int32_t ATop, std::int32_t AWidth, std::int32_t AHeight) {
    FBounds = Bounds(ALeft, ATop, AWidth, AHeight);
    FBoundsSet = true;
    ApplyBounds();
}

void TForm::ApplyBounds() {
    QWidget* widget = FImpl->Widget.data();
    // The frame's share of the outer size, as far as the window system has
    // told (nothing before the window exists, and on a desktop without
    // frames).
    QMargins frame;
    if (const QWindow* window = widget->windowHandle())
        frame = window->frameMargins();
    widget->move(FBounds.Left, FBounds.Top);
    // Qt's resize takes the client size, while FBounds is the outer one: a width of 200 with
    // margins of 4 on each side gives 192. The floor of 0 covers a frame larger than the bounds.
    widget->resize(std::max(FBounds.Width() - frame.left() - frame.right(), 0),
                   std::max(FBounds.Height() - frame.top() - frame.bottom(), 0));
}

void TForm::SetColor(TColor Value) {
    FColor = Value;
    QWidget* widget = FImpl->Widget.data();
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, ToQColor(Value));
    widget->setPalette(palette);
}

void TForm::ApplyFont() { FImpl->Widget->setFont(ToQFont(FFont)); }

bool TForm::Visible() const { return FImpl->Widget->isVisible(); }

void TForm::Show() {
    QWidget* widget = FImpl->Widget.data();
    if (!widget->testAttribute(Qt::WA_WState_Created)) {
        // Made now, the window learns its frame, so the outer size comes
        // out as asked.
        widget->winId();
        // A form that was never given bounds keeps the size and place Qt chose instead of the
        // zeros in FBounds.
        if (FBoundsSet)
            ApplyBounds();
    }
    widget->show();
    // As on the original desktop, the first control in tab order starts
    // with the focus.
    if (widget->focusWidget() == nullptr)
        for (TControl* control : FTabList)
            if (QWidget* child = WidgetOf(*control); child->isEnabled() && child->isVisible()) {
                // Disabled and hidden controls are passed over. The window remembers its focus
                // child while hidden, so a later Show does not move the focus back.
                child->setFocus(Qt::TabFocusReason);
                break;
            }
}

void TForm::Hide() { FImpl->Widget->hide(); }

void TForm::Close() { FImpl->Widget->close(); }

bool TForm::CloseQuery() {
    // Preset to hide, so a handler that leaves the action alone, or no handler at all, lets the
    // form close.
    TCloseAction action = caHide;
    if (OnClose)
        OnClose(this, action);
    if (action == caNone)
        return false;
    // Reached only once OnClose has agreed, so a refusal keeps the message loop running.
    if (Application != nullptr && Application->MainForm() == this)
        Application->Terminate();
    return true;
}

// Links neighbours from front to back: A, B, C becomes A to B, then B to C. Fewer than two
// controls need no link.
void TForm::ApplyTabOrder() {
    for (std::size_t i = 1; i < FTabList.size(); ++i)
        QWidget::setTabOrder(WidgetOf(*FTabList[i - 1]), WidgetOf(*FTabList[i]));
}

}  // namespace platform
