/*
 * PhoneNumberField lays out a country button, a line edit and an optional paste button over a
 * PhoneNumberController: user edits go to the controller with the cursor position, and the
 * controller's changed signal runs syncFromController, which writes country, text, cursor,
 * placeholder, label and error back. The rounded box is painted from an event filter on the box,
 * its border coloured by error, then focus. The country button starts _pickCountry, a coroutine
 * that awaits CountryPickerSheet::pick, which shows the sheet through adaptive_sheet and resolves
 * with the chosen PhoneCountry or nothing. drawCountryFlag is shared by the button and the picker
 * rows.
 */
#include "shared/widgets/phone_number_field.h"

#include "shared/widgets/focus_mark.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/sheet_surface.h"
#include "shared/widgets/widget_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace mirevo {

namespace {

bool hasColourEmojiFont()
{
    // The font list is scanned once per process; fonts added later are not seen. Any family whose
    // name contains the phrase, in any case, counts.
    static const bool has = [] {
        for (const QString &family : QFontDatabase::families())
            if (family.contains(QLatin1String("Color Emoji"), Qt::CaseInsensitive))
                return true;
        return false;
    }();
    return has;
}

void setTextColor(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    // WindowText colours a QLabel and Text colours editable text, so both roles are set.
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::Text, c);
    w->setPalette(pal);
}

// Flag, "+" code and, while enabled, a drop-down arrow.
class CountryButton : public QAbstractButton
{
public:
    explicit CountryButton(QWidget *parent = nullptr) : QAbstractButton(parent)
    {
        // Tapping the button leaves keyboard focus where it is, in the number edit.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }
    void setCountry(const PhoneCountry &country)
    {
        m_country = country;
        setText(QStringLiteral("+") + country.dial);
        // sizeHint depends on the text's width, so the layout must ask again.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(AppTextStyles::label().font());
        // Mirrors paintEvent: 12 margin, 26 flag, 6 gap (text starts at 12 + 32), the text, 22 for
        // the arrow or 4 without it, 8 at the end; 44 high.
        return {12 + 26 + 6 + fm.horizontalAdvance(text()) + (isEnabled() ? 22 : 4) + 8, 44};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        double x = 12;
        drawCountryFlag(p, QRectF(x, height() / 2.0 - 9, 26, 18), m_country);
        x += 32;
        p.setFont(AppTextStyles::label().font());
        p.setPen(isEnabled() ? wt::ink() : wt::grayText());
        const int tw = p.fontMetrics().horizontalAdvance(text());
        // Two extra pixels keep the text from being clipped by rounding of its measured width.
        p.drawText(QRectF(x, 0, tw + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        x += tw + 2;
        if (isEnabled())
            wt::drawIcon(p, QRectF(x, height() / 2.0 - 10, 20, 20), QStringLiteral("arrow_drop_down"), wt::grayText(),
                         20);
        // The divider between the button and the text.
        p.setPen(QPen(wt::cardBorder(), 1));
        // Half-pixel x keeps the 1-pixel line sharp; it stops 10 short of top and bottom.
        p.drawLine(QPointF(width() - 0.5, 10), QPointF(width() - 0.5, height() - 10));
    }

private:
    PhoneCountry m_country;
};

// One row of the picker: flag, name and "+" code (bold green on the selected row).
class CountryRowDelegate : public QStyledItemDelegate
{
public:
    // The selected ISO is fixed when the picker is built; filtering does not change which row is
    // marked.
    explicit CountryRowDelegate(QString selected, QObject *parent) : QStyledItemDelegate(parent), m_selected(std::move(selected)) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {200, 48}; }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const PhoneCountry country = index.data(Qt::UserRole).value<PhoneCountry>();
        const bool selected = country.iso == m_selected;
        const QRectF r = option.rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The selected row gets twice the tint of a hovered one; hover states need mouse tracking,
        // which the list turns on.
        if (selected || (option.state & QStyle::State_MouseOver)) {
            p->setPen(Qt::NoPen);
            p->setBrush(AppColors::withAlpha(AppColors::primaryFixed(), selected ? 0.1 : 0.05));
            p->drawRoundedRect(r.adjusted(8, 2, -8, -2), 8, 8);
        }
        drawCountryFlag(*p, QRectF(r.left() + 20, r.center().y() - 9, 26, 18), country);
        p->setFont(AppTextStyles::dialogText().withWeight(selected ? 600 : 400).font());
        p->setPen(wt::ink());
        // The name starts after the flag (20 to 46 plus a gap) and leaves 80 on the right for the
        // code, eliding to fit; the code is right-aligned in a 76-wide box ending 20 before the
        // row's edge.
        const QRectF nameRect(r.left() + 58, r.top(), r.width() - 58 - 80, r.height());
        p->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                    p->fontMetrics().elidedText(country.displayName(), Qt::ElideRight, int(nameRect.width())));
        p->setFont(AppTextStyles::body2().withWeight(selected ? 700 : 400).font());
        p->setPen(selected ? AppColors::primaryFixed() : wt::grayText());
        p->drawText(QRectF(r.right() - 96, r.top(), 76, r.height()), Qt::AlignVCenter | Qt::AlignRight,
                    QStringLiteral("+") + country.dial);
        p->restore();
    }

private:
    QString m_selected;
};

} // namespace

void drawCountryFlag(QPainter &p, const QRectF &rect, const PhoneCountry &country)
{
    const QString flag = country.flag();
    p.save();
    // An empty flag string takes the fallback too, so every country gets some mark.
    if (!flag.isEmpty() && hasColourEmojiFont()) {
        QFont f = p.font();
        // The emoji is sized to the rectangle's height so it fills the same box as the fallback.
        f.setPixelSize(int(rect.height()));
        p.setFont(f);
        p.drawText(rect, Qt::AlignCenter, flag);
    } else {
        // Without a colour emoji font the regional letters would show as boxes.
        p.setPen(QPen(wt::cardBorder(), 1));
        p.setBrush(AppColors::neutralFill());
        p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        p.setPen(wt::ink());
        // Example: an 18-high box gives a size of int(10.8) = 10 for the ISO letters.
        p.setFont(AppTextStyles::regular().withWeight(700).withSize(int(rect.height() * 0.6)).font());
        p.drawText(rect, Qt::AlignCenter, country.iso);
    }
    p.restore();
}

PhoneNumberField::PhoneNumberField(PhoneNumberController *controller, PhoneFieldOptions options, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_options(std::move(options))
{
    setObjectName(QStringLiteral("phoneNumberField"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    m_label = new QLabel;
    m_label->setObjectName(QStringLiteral("phoneFieldLabel"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(AppTextStyles::hint().withWeight(500).font());
    column->addWidget(m_label);

    m_box = new QWidget;
    m_box->setObjectName(QStringLiteral("phoneFieldBox"));
    m_box->setFixedHeight(52);
    auto *row = new QHBoxLayout(m_box);
    // The 1-pixel margins keep children off the painted border; 6 on the right spaces the paste
    // button from the edge.
    row->setContentsMargins(1, 1, 6, 1);
    row->setSpacing(8);
    auto *countryButton = new CountryButton;
    countryButton->setObjectName(QStringLiteral("phoneCountryButton"));
    countryButton->setAccessibleName(t(QStringLiteral("scan.selectCountry")));
    m_countryButton = countryButton;
    connect(countryButton, &QAbstractButton::clicked, this, [this] {
        // The button is also disabled below, so this check matters only if it is enabled again
        // elsewhere.
        if (m_options.enabled)
            _pickCountry();
    });
    row->addWidget(countryButton);

    m_edit = new QLineEdit;
    m_edit->setObjectName(QStringLiteral("phoneFieldEdit"));
    m_edit->setFrame(false);
    m_edit->setFont(AppTextStyles::input().font());
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    // Dialable hints apply only when the system keyboard is used at all.
    m_edit->setInputMethodHints(m_options.systemKeyboard ? Qt::ImhDialableCharactersOnly : Qt::ImhNone);
    // Without the system keyboard the sheet supplies its own keypad: no soft keyboard.
    m_edit->setAttribute(Qt::WA_InputMethodEnabled, m_options.systemKeyboard);
    // Watched so focus changes repaint the box border.
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);

    const bool ownSuffix = m_options.decoration && m_options.decoration->hasSuffix;
    // The paste button appears only when no decoration suffix takes that place, the sheet's own
    // keypad is in use and the field is enabled; otherwise m_paste stays null and pasteButton
    // returns nullptr.
    if (!ownSuffix && !m_options.systemKeyboard && m_options.enabled) {
        m_paste = new IconButton(QStringLiteral("content_paste"), 20, wt::grayText());
        m_paste->setObjectName(QStringLiteral("phonePasteButton"));
        m_paste->setToolTip(t(QStringLiteral("scan.pastePhone")));
        m_paste->setFixedSize(36, 36);
        connect(m_paste, &QAbstractButton::clicked, this, &PhoneNumberField::_paste);
        row->addWidget(m_paste);
    }
    column->addWidget(m_box);

    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("phoneFieldError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setFont(AppTextStyles::body3().font());
    setTextColor(m_error, AppColors::error());
    column->addWidget(m_error);

    countryButton->setEnabled(m_options.enabled);
    m_edit->setEnabled(m_options.enabled);
    // The box's paint events come here, where the border and fill are drawn.
    m_box->installEventFilter(this);

    // textEdited fires only on user input, not on setText, so writing the controller's text back
    // does not send it to the controller again.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_controller)
            m_controller->setValue(text, m_edit->cursorPosition());
    });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        if (m_options.onSubmitted)
            m_options.onSubmitted();
    });
    if (m_controller)
        connect(m_controller, &PhoneNumberController::changed, this, &PhoneNumberField::syncFromController);
    // A theme change repaints with the new colours.
    wt::followTheme(this, [this] { restyle(); });
    restyle();
    // The field shows the controller's state before the first change arrives.
    syncFromController();
    if (m_options.autofocus)
        wt::focusWhenShown(m_edit);
}

QAbstractButton *PhoneNumberField::pasteButton() const
{
    return m_paste;
}

QString PhoneNumberField::labelText() const
{
    // A decoration's label wins; otherwise the standard label.
    if (m_options.decoration && m_options.decoration->labelText)
        return *m_options.decoration->labelText;
    return t(QStringLiteral("scan.phoneNumber"));
}

QString PhoneNumberField::hintText() const
{
    // Order: a decoration's hint, then the country's example number, then a generic prompt.
    if (m_options.decoration && m_options.decoration->hintText)
        return *m_options.decoration->hintText;
    if (m_controller && !m_controller->country().example.isEmpty())
        return m_controller->country().example;
    return t(QStringLiteral("scan.enterPhoneNumber"));
}

void PhoneNumberField::setErrorText(std::optional<QString> error)
{
    // Setting an error creates an empty decoration when none exists; nullopt or an empty string
    // hides the error line.
    if (!m_options.decoration)
        m_options.decoration = PhoneFieldDecoration{};
    m_options.decoration->errorText = std::move(error);
    syncFromController();
}

void PhoneNumberField::restyle()
{
    // The label's own style sheet: a page that restyles itself leaves it as it is. The text
    // takes the theme's field colours from the application's style sheet.
    m_label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppColors::css(wt::grayText())));
    update();
}

void PhoneNumberField::syncFromController()
{
    if (!m_controller)
        return;
    // The cast holds because m_countryButton is set from a CountryButton in the constructor.
    static_cast<CountryButton *>(m_countryButton)->setCountry(m_controller->country());
    // setText moves the cursor to the end, so text is compared and written first and the cursor
    // set after it; equal values are left alone so typing is not disturbed.
    if (m_edit->text() != m_controller->text())
        m_edit->setText(m_controller->text());
    if (m_edit->cursorPosition() != m_controller->cursorPosition())
        m_edit->setCursorPosition(m_controller->cursorPosition());
    m_edit->setPlaceholderText(hintText());
    m_label->setText(labelText());
    const std::optional<QString> error = m_options.decoration ? m_options.decoration->errorText : std::nullopt;
    m_error->setText(error.value_or(QString()));
    // A hidden label takes no room in the column, so no blank row shows under a field without an
    // error.
    m_error->setVisible(error.has_value() && !error->isEmpty());
    update();
}

bool PhoneNumberField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    if (watched == m_box && event->type() == QEvent::Paint) {
        QPainter p(m_box);
        p.setRenderHint(QPainter::Antialiasing);
        const bool error = m_options.decoration && m_options.decoration->errorText
            && !m_options.decoration->errorText->isEmpty();
        const bool focused = m_edit->hasFocus();
        // Error outranks focus, which outranks the neutral line.
        const QColor border = error ? AppColors::error() : (focused ? AppColors::primaryFixed() : AppColors::neutralLineStrong());
        p.setPen(QPen(border, 1));
        p.setBrush(m_options.enabled ? wt::surface() : wt::appBg());
        p.drawRoundedRect(QRectF(m_box->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        // Returning false lets the box's own paint run after the border is drawn.
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

void PhoneNumberField::paintEvent(QPaintEvent *)
{
    // The box paints itself (event filter); the field has no own background.
}

void PhoneNumberField::_paste()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text() : QString();
    bool hasDigit = false;
    // A single ASCII digit anywhere is enough; the whole clipboard text then goes to the
    // controller.
    for (const QChar c : text)
        hasDigit = hasDigit || (c >= u'0' && c <= u'9');
    if (!hasDigit || !m_controller)
        return; // nothing that looks like a number
    m_controller->setText(text);
}

QCoro::Task<> PhoneNumberField::_pickCountry()
{
    // The sheet is awaited below; the guard turns null if the field is destroyed meanwhile, and
    // then the result is dropped.
    QPointer<PhoneNumberField> guard(this);
    if (!m_controller)
        co_return;
    const QString iso = m_controller->country().iso;
    auto picking = CountryPickerSheet::pick(this, iso);
    const std::optional<PhoneCountry> chosen = co_await picking;
    // Nothing changes when the sheet closes without a choice or the controller is gone.
    if (guard && chosen && guard->m_controller)
        guard->m_controller->setCountry(*chosen);
}

CountryPickerSheet::CountryPickerSheet(const QString &selectedIso, int panelHeight, QWidget *parent)
    : QWidget(parent), m_selected(selectedIso), m_panelHeight(panelHeight)
{
    setObjectName(QStringLiteral("countryPickerSheet"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumHeight(panelHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 36, 16, 12);
    column->setSpacing(10);

    auto *searchBox = new QWidget;
    searchBox->setObjectName(QStringLiteral("countrySearchBox"));
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 0, 12, 0);
    auto *icon = new QLabel;
    icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("search"), 20, wt::grayText()));
    searchRow->addWidget(icon);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("countrySearch"));
    m_search->setPlaceholderText(t(QStringLiteral("scan.searchCountry")));
    m_search->setFrame(false);
    m_search->setFont(AppTextStyles::dialogText().font());
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                                .arg(wt::ink().name()));
    searchRow->addWidget(m_search, 1);
    searchBox->setFixedHeight(46);
    searchBox->setStyleSheet(QStringLiteral("#countrySearchBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                 .arg(AppColors::css(wt::appBg()), AppColors::css(wt::cardBorder())));
    searchBox->setAttribute(Qt::WA_StyledBackground);
    column->addWidget(searchBox);

    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("countryList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    // The delegate is parented to the list, so it lives as long as the list does.
    m_list->setItemDelegate(new CountryRowDelegate(selectedIso, m_list));
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    column->addWidget(m_list, 1);

    m_empty = new QLabel(t(QStringLiteral("scan.noCountriesFound")));
    m_empty->setObjectName(QStringLiteral("countryNoneFound"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(AppTextStyles::dialogText().font());
    setTextColor(m_empty, wt::grayText());
    column->addWidget(m_empty, 1);

    connect(m_search, &QLineEdit::textChanged, this, &CountryPickerSheet::filter);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // The item's PhoneCountry variant becomes the sheet's result, which pick awaits.
        AdaptiveSheet::close(this, item->data(Qt::UserRole));
    });
    // Fills the list once, with the selected country centred.
    filter();
}

void CountryPickerSheet::filter()
{
    // The list is rebuilt on every keystroke from the controller's search over all countries.
    m_list->clear();
    const QList<PhoneCountry> shown = PhoneNumberController::search(PhoneNumberController::countries(), m_search->text());
    int selectedRow = -1;
    for (const PhoneCountry &c : shown) {
        auto *item = new QListWidgetItem(c.displayName(), m_list);
        item->setData(Qt::UserRole, QVariant::fromValue(c));
        if (c.iso == m_selected)
            selectedRow = m_list->count() - 1;
    }
    // With no match the list gives its place to the "none found" label.
    m_list->setVisible(!shown.isEmpty());
    m_empty->setVisible(shown.isEmpty());
    // Only an unfiltered list jumps to the selected country; filtered results start at the top.
    if (selectedRow >= 0 && m_search->text().isEmpty())
        m_list->scrollToItem(m_list->item(selectedRow), QAbstractItemView::PositionAtCenter);
}

QStringList CountryPickerSheet::shownIsos() const
{
    QStringList out;
    // In the list's current order, which is the filtered search order.
    for (int i = 0; i < m_list->count(); ++i)
        out.append(m_list->item(i)->data(Qt::UserRole).value<PhoneCountry>().iso);
    return out;
}

void CountryPickerSheet::paintEvent(QPaintEvent *)
{
    // The sheet paints its own card because pick gives the sheet a transparent background.
    paintSheetCard(this, 14, wt::surface(), wt::grayText());
}

QCoro::Task<std::optional<PhoneCountry>> CountryPickerSheet::pick(QWidget *context, QString selectedIso)
{
    SheetOptions options;
    options.backgroundColor = AppColors::transparent();
    options.isScrollControlled = true;
    const QWidget *window = context ? context->window() : nullptr;
    // Three quarters of the window's height, or 480 without a window. Example: an 800-high window
    // gives 600.
    const int height = window ? int(window->height() * 0.75) : 480;
    // Captured by value, because the sheet is built later by adaptive_sheet, after this frame may
    // be gone.
    std::function<QWidget *()> builder = [selectedIso, height] { return new CountryPickerSheet(selectedIso, height); };
    auto shown = adaptive_sheet::showAdaptiveSheet(context, builder, options);
    const std::optional<QVariant> value = co_await shown;
    // A sheet dismissed without a value, or closed with something other than a PhoneCountry,
    // yields no country.
    if (!value || !value->canConvert<PhoneCountry>())
        co_return std::nullopt;
    co_return value->value<PhoneCountry>();
}

} // namespace mirevo
