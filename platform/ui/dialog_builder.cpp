// Dialog templates to widgets: positions and sizes in dialog units of the
// template's font, one Qt widget per control, signals as notifications.
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>
#include <QWindow>

#include "platform/ui/dialog_widget.h"

namespace kv::ui {
namespace {

int MulDiv(int value, int numerator, int denominator)
{
    long long product = static_cast<long long>(value) * numerator;
    long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

bool IsClass(const kv::res::ControlTemplate& c, const char* name)
{
    return c.windowClass && QString::fromLatin1(c.windowClass).compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

bool PicturesExist(const kv::res::DialogTemplate& tpl)
{
    if (tpl.menuId != 0 && kv::res::FindMenu(tpl.menuId) == nullptr) return false;
    for (const auto& c : tpl.controls) {
        if (!IsClass(c, "STATIC")) continue;
        DWORD type = c.style & SS_TYPEMASK;
        if (type == SS_BITMAP && kv::res::FindBitmap(c.imageId) == nullptr) return false;
        if (type == SS_ICON && kv::res::FindIcon(c.imageId) == nullptr) return false;
    }
    return true;
}

QWidget* MakeStatic(const kv::res::ControlTemplate& c, QWidget* parent, QSize* ownSize)
{
    auto* label = new QLabel(parent);
    DWORD type = c.style & SS_TYPEMASK;
    if (type == SS_BITMAP) {
        QPixmap picture = BitmapPixmap(c.imageId);
        label->setPixmap(picture);
        *ownSize = picture.size();
    } else if (type == SS_ICON) {
        HICON icon = LoadIconResource(c.imageId);
        QPixmap picture = icon ? icon->pixmap.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                               : QPixmap();
        label->setPixmap(picture);
        *ownSize = QSize(32, 32);
    } else {
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(type == SS_CENTER ? Qt::AlignHCenter | Qt::AlignTop
                            : type == SS_RIGHT ? Qt::AlignRight | Qt::AlignTop
                                               : Qt::AlignLeft | Qt::AlignTop);
        label->setProperty("kvText", ToQt(c.text ? c.text : ""));
        label->setText((c.style & SS_NOPREFIX) ? ToQt(c.text) : MnemonicText(c.text));
    }
    return label;
}

QWidget* MakeButton(const kv::res::ControlTemplate& c, DialogWidget* dialog)
{
    DWORD type = c.style & BS_TYPEMASK;
    QAbstractButton* button = nullptr;
    if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX) {
        button = new QCheckBox(ToQt(c.text), dialog->client());
    } else if (type == BS_GROUPBOX) {
        return new QGroupBox(ToQt(c.text), dialog->client());
    } else {
        auto* push = new QPushButton(ToQt(c.text), dialog->client());
        push->setAutoDefault(false);
        if (type == BS_DEFPUSHBUTTON) dialog->setDefaultCommand(c.id);
        button = push;
    }
    int id = c.id;
    QObject::connect(button, &QAbstractButton::clicked, dialog,
                     [dialog, button, id] { dialog->sendCommand(id, BN_CLICKED, button); });
    return button;
}

// An edit field without automatic horizontal scrolling takes no more typed
// or pasted text than its width shows; text set by the program is not cut.
class FitsTheField : public QValidator {
public:
    explicit FitsTheField(QLineEdit* edit) : QValidator(edit), edit_(edit)
    {
        // While an edit is validated the field already holds the new text.
        QObject::connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { shown_ = text; });
    }

    State validate(QString& input, int& /*pos*/) const override
    {
        QStyleOptionFrame option;
        option.initFrom(edit_);
        option.lineWidth = edit_->hasFrame() ? edit_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit_) : 0;
        QRect contents = edit_->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit_);
        QMargins margins = edit_->textMargins();
        const int kLineEditMargin = 2;  // the line edit's own inner margin on each side
        int room = contents.width() - margins.left() - margins.right() - 2 * kLineEditMargin;
        // Shortening a text the program set wider than the field is fine.
        int width = edit_->fontMetrics().horizontalAdvance(input);
        bool fits = width <= room || width <= edit_->fontMetrics().horizontalAdvance(shown_);
        return fits ? Acceptable : Invalid;
    }

private:
    QLineEdit* edit_;
    QString shown_;
};

QWidget* MakeCombo(const kv::res::ControlTemplate& c, DialogWidget* dialog)
{
    auto* combo = new QComboBox(dialog->client());
    DWORD type = c.style & 3;
    combo->setEditable(type == CBS_DROPDOWN || type == CBS_SIMPLE);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The platform's drop-down never completes typed text, nor chooses an
    // entry for the operator while typing.
    if (combo->isEditable())
        combo->setCompleter(nullptr);
    combo->setProperty("kvSorted", (c.style & CBS_SORT) != 0);
    combo->setCurrentIndex(-1);
    int id = c.id;
    QObject::connect(combo, &QComboBox::activated, dialog,
                     [dialog, combo, id] { dialog->sendCommand(id, CBN_SELCHANGE, combo); });
    if (QLineEdit* edit = combo->lineEdit()) {
        // Qt chooses the entry that matches the typed text when editing ends
        // (focus leaves, Enter); the platform's list never does: only the
        // operator's own choice from the list changes the selection.
        QObject::disconnect(edit, &QLineEdit::editingFinished, nullptr, nullptr);
        QObject::disconnect(edit, &QLineEdit::returnPressed, nullptr, nullptr);
        if (!(c.style & CBS_AUTOHSCROLL)) edit->setValidator(new FitsTheField(edit));
        QObject::connect(edit, &QLineEdit::textEdited, dialog,
                         [dialog, combo, id] { dialog->sendCommand(id, CBN_EDITCHANGE, combo); });
    }
    return combo;
}

QWidget* MakeControl(const kv::res::ControlTemplate& c, DialogWidget* dialog)
{
    QSize ownSize;
    QWidget* widget = nullptr;
    if (IsClass(c, "STATIC")) {
        widget = MakeStatic(c, dialog->client(), &ownSize);
    } else if (IsClass(c, "BUTTON")) {
        widget = MakeButton(c, dialog);
    } else if (IsClass(c, "EDIT")) {
        auto* edit = new QLineEdit(ToQt(c.text), dialog->client());
        edit->setReadOnly((c.style & ES_READONLY) != 0);
        widget = edit;
    } else if (IsClass(c, "COMBOBOX")) {
        widget = MakeCombo(c, dialog);
    } else {
        widget = new QWidget(dialog->client());
    }
    QRect rect = MapDialogUnits(dialog->baseUnits(), c.x, c.y, c.cx, c.cy);
    if (ownSize.isValid()) rect.setSize(ownSize);
    // A combo box's height includes its list; the field itself is one line.
    if (qobject_cast<QComboBox*>(widget)) rect.setHeight(widget->sizeHint().height());
    widget->setGeometry(rect);
    widget->setProperty("kvControlId", c.id);
    widget->setProperty("kvStyle", static_cast<uint>(c.style));
    widget->setObjectName(QStringLiteral("control_%1").arg(c.id));
    bool focusable = !qobject_cast<QLabel*>(widget) && !qobject_cast<QGroupBox*>(widget);
    if (focusable) widget->setFocusPolicy((c.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    widget->setEnabled(!(c.style & WS_DISABLED));
    widget->setVisible((c.style & WS_VISIBLE) != 0);
    return widget;
}

}  // namespace

QFont TemplateFont(const kv::res::DialogTemplate& tpl)
{
    PrepareFonts();
    QFont font(ToQt(tpl.fontFace && *tpl.fontFace ? tpl.fontFace : "MS Shell Dlg"));
    font.setPointSize(tpl.pointSize > 0 ? tpl.pointSize : 8);
    font.setBold(tpl.weight >= FW_BOLD);
    font.setItalic(tpl.italic);
    return font;
}

BaseUnits BaseUnitsOf(const QFont& font)
{
    QFontMetrics metrics(font);
    int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return BaseUnits{std::max(1, (width / 26 + 1) / 2), std::max(1, metrics.height())};
}

QRect MapDialogUnits(BaseUnits units, int x, int y, int cx, int cy)
{
    return QRect(MulDiv(x, units.x, 4), MulDiv(y, units.y, 8), MulDiv(cx, units.x, 4), MulDiv(cy, units.y, 8));
}

DialogWidget* BuildDialog(const kv::res::DialogTemplate& tpl, QWidget* owner)
{
    if (!PicturesExist(tpl)) return nullptr;
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // Not a Qt child of its owner: the owner is disabled while the dialog
    // runs, and a child would be disabled with it. An owned dialog stays
    // above its owner, also one that asks for a taskbar button of its own.
    auto* dialog = new DialogWidget(nullptr, flags);
    if (owner != nullptr && owner->windowHandle() != nullptr) {
        dialog->winId();
        dialog->windowHandle()->setTransientParent(owner->windowHandle());
    }
    dialog->setObjectName(QStringLiteral("dialog_%1").arg(tpl.id));
    dialog->setFont(TemplateFont(tpl));
    dialog->setBaseUnits(BaseUnitsOf(dialog->font()));
    dialog->setWindowTitle(ToQt(tpl.caption));
    QRect client = MapDialogUnits(dialog->baseUnits(), 0, 0, tpl.cx, tpl.cy);
    dialog->client()->setFixedSize(client.size());
    QWidget* previous = nullptr;
    for (const auto& c : tpl.controls) {
        QWidget* widget = MakeControl(c, dialog);
        if (widget->focusPolicy() & Qt::TabFocus) {
            if (previous) QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
    }
    if (tpl.menuId != 0) {
        CMenu menu;
        menu.LoadMenu(static_cast<UINT>(tpl.menuId));
        dialog->setMenuCopy(menu.Detach());
    }
    dialog->installKeyHandling();
    dialog->adjustSize();
    return dialog;
}

}  // namespace kv::ui
