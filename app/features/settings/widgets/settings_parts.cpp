/*
 * Builds the pieces the settings pages are made of: icon marks, rows that can act as one tap
 * target, bordered boxes that manage their own divider lines, translated drop-downs and
 * theme-styled labels. Colours are held as ColorRole function pointers and called at paint or
 * restyle time, so a theme change needs only a repaint or restyle() rather than a rebuild. A row
 * runs its tap action through a queued call, after the input event that caused it has finished. A
 * box watches each row it adds and works out again which lines show whenever one is shown or
 * hidden.
 */
#include "features/settings/widgets/settings_parts.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "shared/widgets/toggle_switch.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace mirevo {

IconMark::IconMark(const QString &name, int px, ColorRole color, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_px(px)
    , m_color(color)
{
    setFixedSize(px, px);
    // Mouse events pass through to the widget beneath, so a click on the icon counts as a click on
    // its SettingsRow.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The name is mirrored as a dynamic property, kept in step by setIcon, so it can be read
    // through QObject::property without a cast.
    setProperty("iconName", name);
}

void IconMark::setIcon(const QString &name)
{
    // An unchanged name skips the property write and the repaint.
    if (name == m_name)
        return;
    m_name = name;
    setProperty("iconName", name);
    update();
}

void IconMark::setColor(ColorRole color)
{
    m_color = color;
    update();
}

void IconMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A null colour role falls back to the theme's ink. The role is called on every paint, so a
    // theme change shows on the next repaint.
    MaterialIcon::paint(&p, QRectF(rect()), m_name, m_color ? m_color() : AppColors::ink());
}

// ---------------------------------------------------------------------------------------

SettingsRow::SettingsRow(const QString &icon, const QString &title, const QString &description, QWidget *end,
                         std::function<void()> onTap, Style style, QWidget *parent)
    : QWidget(parent)
    , m_style(style)
    , m_end(end)
    , m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("settingsRow"));
    setAttribute(Qt::WA_Hover);
    // Only a row with an action gets a hand cursor and Tab focus; a row without one stays inert to
    // pointer and keyboard.
    if (m_onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(16);
    // Passing the role's address rather than a colour keeps the icon following later theme
    // changes.
    m_icon = new IconMark(icon, 24, style.iconColor ? style.iconColor : &AppColors::ink);
    m_icon->setObjectName(QStringLiteral("settingsRowIcon"));
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(title);
    m_title->setObjectName(QStringLiteral("settingsRowTitle"));
    // Plain text, so a title containing '<' is never read as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_description = new QLabel(description);
    m_description->setObjectName(QStringLiteral("settingsRowDescription"));
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_description);
    // Stretch 1 lets the texts take all spare width, which pushes the end widget to the right
    // edge.
    row->addLayout(texts, 1);
    if (end)
        row->addWidget(end, 0, Qt::AlignVCenter);
    restyle();
}

void SettingsRow::restyle()
{
    // The title colour role is called now, so it only follows a theme change when restyle() runs
    // again. The description keeps the caption style's own colour.
    AppTextStyles::rowTitle().withColor(m_style.titleColor ? m_style.titleColor() : AppColors::ink()).applyTo(m_title);
    AppTextStyles::caption().applyTo(m_description);
    update();
}

void SettingsRow::setTitle(const QString &title)
{
    if (m_title->text() != title)
        m_title->setText(title);
}

void SettingsRow::setDescription(const QString &description)
{
    if (m_description->text() != description)
        m_description->setText(description);
}

void SettingsRow::setIcon(const QString &name)
{
    m_icon->setIcon(name);
}

void SettingsRow::setIconColor(ColorRole color)
{
    m_style.iconColor = color;
    m_icon->setColor(color ? color : &AppColors::ink);
}

QString SettingsRow::iconName() const
{
    return m_icon->iconName();
}

QString SettingsRow::title() const { return m_title->text(); }
QString SettingsRow::description() const { return m_description->text(); }

// Unlike a mouse or key press, this runs the action at once rather than queued.
void SettingsRow::tap()
{
    if (m_onTap)
        m_onTap();
}

void SettingsRow::mousePressEvent(QMouseEvent *event)
{
    if (m_onTap && event->button() == Qt::LeftButton) {
        event->accept(); // the release comes here
        return;
    }
    // A press the row does not handle goes to the base class.
    QWidget::mousePressEvent(event);
}

void SettingsRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must still fall inside the row, so dragging off before releasing cancels the
    // tap.
    if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The action may rebuild the page that holds this row: run it after the event.
        auto action = m_onTap;
        // Copying the action into the lambda keeps it alive even if running it destroys this row.
        // With this row as the context, the queued call is dropped if the row is deleted before it
        // runs.
        QMetaObject::invokeMethod(this, [action] { action(); }, Qt::QueuedConnection);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SettingsRow::keyPressEvent(QKeyEvent *event)
{
    // A row that opens something takes Enter too; a switch's row flips only on Space, as
    // its switch does: an Enter meant for the till must not change a setting unseen.
    const bool switchRow = qobject_cast<ToggleSwitch *>(m_end) != nullptr;
    const int key = event->key();
    // On a switch row only Space counts. On any other tappable row, Space, Return and keypad Enter
    // all count.
    const bool press = key == Qt::Key_Space || (!switchRow && (key == Qt::Key_Return || key == Qt::Key_Enter));
    if (m_onTap && press) {
        auto action = m_onTap;
        QMetaObject::invokeMethod(this, [action] { action(); }, Qt::QueuedConnection);
        return;
    }
    // Any other key, or any key on a row without an action, goes to the base class.
    QWidget::keyPressEvent(event);
}

void SettingsRow::paintEvent(QPaintEvent *)
{
    // A row without an action paints nothing, so the box's surface shows through.
    if (!m_onTap)
        return;
    QPainter p(this);
    if (underMouse()) {
        QColor hover = AppColors::ink();
        // The hover tint is the ink colour at 4% opacity.
        hover.setAlphaF(0.04);
        p.fillRect(rect(), hover);
    }
    if (hasFocus()) {
        p.setPen(QPen(AppColors::primary(), 1, Qt::DashLine));
        // Drawn inset by 2.5 px: the half pixel centres the 1-px pen on a pixel row, so the dashed
        // ring stays crisp.
        p.drawRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5));
    }
}

// ---------------------------------------------------------------------------------------

namespace {

// A one-pixel line in a theme colour read at paint time.
class Rule : public QWidget
{
public:
    explicit Rule(ColorRole color)
        : m_color(color)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The role is called on each paint, so the line follows the theme now in force.
        p.fillRect(rect(), m_color());
    }

private:
    ColorRole m_color;
};

} // namespace

SettingsBox::SettingsBox(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsBox"));
    m_column = new QVBoxLayout(this);
    // One-pixel margins keep the rows inside the 1-px border that paintEvent strokes.
    m_column->setContentsMargins(1, 1, 1, 1);
    m_column->setSpacing(0);
}

void SettingsBox::addRow(QWidget *row)
{
    // Each row gets its own line, placed above it; placeLines decides whether that line shows.
    auto *line = new Rule(&AppColors::cardBorder);
    line->setObjectName(QStringLiteral("settingsDivider"));
    m_column->addWidget(line);
    m_column->addWidget(row);
    m_items.append(Item{row, false, line});
    // Watching the row lets a later show or hide of it trigger placeLines.
    row->installEventFilter(this);
    // Run after every add, so a first row never shows its line at the top edge.
    placeLines();
}

void SettingsBox::addDivider()
{
    auto *line = new Rule(&AppColors::lineStrong);
    line->setObjectName(QStringLiteral("settingsStrongDivider"));
    m_column->addWidget(line);
    // A strong line has no line of its own: the item's widget is the line.
    m_items.append(Item{line, true, nullptr});
    placeLines();
}

void SettingsBox::placeLines()
{
    // A row's line shows when a row is shown above it since the last strong line; a strong
    // line shows between shown rows only.
    bool rowAbove = false;
    // Example with items [A, B hidden, C, strong, D]: A's line is hidden because no row is above
    // it, and B's line is hidden because B is. C's line shows because A is above it. The strong
    // line shows, since A is above it and D is below. D's line stays hidden, because the strong
    // line resets rowAbove.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        Item &item = m_items[i];
        if (item.strong) {
            bool rowBelow = false;
            // The scan stops at the first shown row below and may look past later strong lines.
            for (qsizetype j = i + 1; j < m_items.size() && !rowBelow; ++j)
                rowBelow = !m_items[j].strong && !m_items[j].widget->isHidden();
            item.widget->setVisible(rowAbove && rowBelow);
            rowAbove = false;
            continue;
        }
        // isHidden reads the row's own hidden flag, so the result is already right before the box
        // itself is shown.
        const bool shown = !item.widget->isHidden();
        item.line->setVisible(shown && rowAbove);
        rowAbove = rowAbove || shown;
    }
}

bool SettingsBox::eventFilter(QObject *watched, QEvent *event)
{
    // These events follow a row's own show or hide, not the box's.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        placeLines();
    // Events are never consumed here.
    return QWidget::eventFilter(watched, event);
}

QList<SettingsRow *> SettingsBox::rows() const
{
    // Finds only SettingsRow widgets that are direct children, in child order. Rows added through
    // addRow become children of the box by way of its layout.
    return findChildren<SettingsRow *>(QString(), Qt::FindDirectChildrenOnly);
}

void SettingsBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by half a pixel so the 1-px stroke lies wholly inside the widget, with a 12-px corner
    // radius.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, AppColors::surface());
    p.setPen(QPen(AppColors::cardBorder(), 1));
    p.drawPath(path);
}

// ---------------------------------------------------------------------------------------

ChoiceBox::ChoiceBox(const QString &current, const QStringList &choices, const QString &keyPrefix,
                     std::function<void(const QString &)> onChange, QWidget *parent)
    : DropDown(parent)
    , m_prefix(keyPrefix)
    , m_onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("choiceBox"));
    setCursor(Qt::PointingHandCursor);
    for (const QString &choice : choices)
        addItem(QString(), choice);
    retranslate();
    connect(&Localization::instance(), &Localization::languageChanged, this, &ChoiceBox::retranslate);
    const int at = choices.indexOf(current);
    // A current value outside the choices shows the first entry without calling the action. For
    // example, choices {"a","b"} with current "z" shows "a".
    setCurrentIndex(at >= 0 ? at : 0);
    setMinimumWidth(130);
    // The activated signal comes from a user pick or from choose(). setCurrentIndex alone does not
    // emit it, which keeps showValue silent.
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QString value = itemData(index).toString();
        // Entries with an empty value never reach the action.
        if (!value.isEmpty() && m_onChange)
            m_onChange(value);
    });
}

QString ChoiceBox::shownValue() const
{
    return currentData().toString();
}

void ChoiceBox::choose(const QString &value)
{
    const int at = findData(value);
    if (at < 0)
        return;
    setCurrentIndex(at);
    // Emitting activated sends choose() down the same path as a user pick, so the action runs. A
    // value not among the choices does nothing.
    emit activated(at);
}

void ChoiceBox::showValue(const QString &value)
{
    const int at = findData(value);
    if (at >= 0 && at != currentIndex())
        setCurrentIndex(at);
}

void ChoiceBox::retranslate()
{
    // In place: an open list stays open, the entry shown stays chosen.
    for (int i = 0; i < count(); ++i)
        setItemText(i, t(m_prefix + u'.' + itemData(i).toString()));
}

// ---------------------------------------------------------------------------------------

StyledLabel::StyledLabel(const QString &text, std::function<TextStyle()> style, ColorRole color, QWidget *parent)
    : QLabel(text, parent)
    , m_style(std::move(style))
    , m_color(color)
{
    setTextFormat(Qt::PlainText);
    restyle();
}

void StyledLabel::setStyle(std::function<TextStyle()> style, ColorRole color)
{
    m_style = std::move(style);
    m_color = color;
    restyle();
}

void StyledLabel::restyle()
{
    // The style is built fresh from its function on each restyle. A set colour role overrides the
    // style's own colour.
    TextStyle style = m_style();
    if (m_color)
        style.color = m_color();
    style.applyTo(this);
}

QLabel *settingsHeading(const QString &text)
{
    // Headings use the block-title style in ink and follow theme changes through restyle().
    auto *label = new StyledLabel(text, &AppTextStyles::blockTitle, &AppColors::ink);
    label->setObjectName(QStringLiteral("settingsHeading"));
    return label;
}

} // namespace mirevo
