/*
 * Runs the staff-switch screen: one card that shows either the list of remembered staff or, once a
 * member is chosen, a PIN entry for that member. The state lives in m_staff, m_highlighted,
 * m_selected, m_pin, m_busy and m_error. Every handler changes that state and then calls
 * refresh(), which pushes it onto the widgets, while rebuildRows() recreates the row buttons when
 * the list or the wide/narrow mode changes. On first show, _load() reads the remembered list,
 * syncs, and reads it again. A full PIN goes to _submit(), a scanned card goes to _cardScanned(),
 * and keys go through _onKey().
 */
#include "features/auth/staff_switch_screen.h"

#include "core/providers/auth_provider.h"
#include "core/providers/notification_provider.h"
#include "core/services/quick_login_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/theme/responsive_utils.h"
#include "core/utils/localization.h"
#include "features/auth/card_sign_in.h"
#include "features/auth/pin_dots.h"
#include "features/auth/pin_pad.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/busy_spinner.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/key_burst_guard.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirevo {

namespace {

// A green circle with the initials.
class Avatar : public QWidget
{
public:
    Avatar(int size, QWidget *parent)
        : QWidget(parent)
        , m_size(size)
    {
        setFixedSize(size, size);
        // Clicks pass through the avatar to the StaffRow beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setInitials(const QString &initials)
    {
        m_initials = initials;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::primaryFixed());
        p.drawEllipse(rect());
        p.setPen(AppColors::white());
        // The initials scale with the diameter: a 44 px avatar gets int(44*0.36)=15 px type, and a
        // 64 px avatar gets 23 px.
        p.setFont(AppTextStyles::regular().withWeight(600).withSize(int(m_size * 0.36)).font());
        p.drawText(rect(), Qt::AlignCenter, m_initials);
    }

private:
    int m_size;
    QString m_initials;
};

// A small key label: "1", "Enter", "↑".
class KeyCap : public QLabel
{
public:
    KeyCap(const QString &label, QWidget *parent)
        : QLabel(label, parent)
    {
        setObjectName(QStringLiteral("keyCap"));
        setTextFormat(Qt::PlainText);
        setFont(AppTextStyles::body3().withWeight(600).font());
        setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                                     " padding: 3px 8px; }")
                          .arg(AppColors::css(AppColors::surface()), AppColors::css(AppColors::ink()),
                               AppColors::css(AppColors::lineStrong())));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
};

// A key hint: a cap for each key, then what they do in small grey type.
QWidget *Hint(const QStringList &keys, QLabel **textOut, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const QString &k : keys) {
        row->addWidget(new KeyCap(k, w));
        row->addSpacing(4);
    }
    auto *text = new QLabel(w);
    text->setFont(AppTextStyles::hint().font());
    text->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::css(AppColors::grayText())));
    row->addWidget(text);
    *textOut = text;
    return w;
}

// One remembered staff member in the list.
class StaffRow : public QAbstractButton
{
public:
    StaffRow(const RememberedStaff &member, int index, bool showCap, QWidget *parent)
        : QAbstractButton(parent)
    {
        // The index names the row (staffRow_0, staffRow_1, …) and sets its shortcut. A cap showing
        // index+1 appears only for the first nine rows, and only in wide mode.
        setObjectName(QStringLiteral("staffRow_%1").arg(index));
        // Rows never take focus, so the keyboard stays with the screen, whose _onKey moves the
        // highlight.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        auto *avatar = new Avatar(44, this);
        avatar->setInitials(member.initials());
        row->addWidget(avatar);
        m_name = new QLabel(this);
        m_name->setObjectName(QStringLiteral("staffName"));
        m_name->setTextFormat(Qt::PlainText);
        m_name->setFont(AppTextStyles::heading6().font());
        m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
        // An Ignored horizontal policy lets the label shrink below its text width; resizeEvent
        // then elides the full name to fit.
        m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_name->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::css(AppColors::ink())));
        m_fullName = member.name;
        row->addWidget(m_name, 1);
        if (showCap && index < 9) {
            auto *cap = new KeyCap(QString::number(index + 1), this);
            cap->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(cap);
        }
    }
    void setHighlighted(bool on)
    {
        m_highlighted = on;
        update();
    }
    bool isHighlighted() const { return m_highlighted; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_highlighted ? AppColors::highlightRow() : AppColors::appBg();
        if (isDown())
            fill = AppColors::isDark() ? fill.lighter(140) : fill.darker(106);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        p.fillPath(path, fill);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractButton::resizeEvent(event);
        // One line, cut with an ellipsis.
        m_name->setText(m_name->fontMetrics().elidedText(m_fullName, Qt::ElideRight, std::max(0, m_name->width())));
    }
    QSize sizeHint() const override { return {320, 68}; }

private:
    QLabel *m_name = nullptr;
    QString m_fullName;
    bool m_highlighted = false;
};

QToolButton *textButton(const QString &name, const QString &icon, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    // Reached with Tab, pressed with Enter; a click leaves the keys with the screen.
    wt::keyboardReachable(b, 10, Qt::TabFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(true);
    b->setFont(AppTextStyles::labelStrong().font());
    if (!icon.isEmpty()) {
        // The icon name is kept as a property so restyle can redraw the icon in the current link
        // colour after a theme change.
        b->setProperty("iconName", icon);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIconSize(QSize(20, 20));
    }
    return b;
}

QLabel *smallGray(const QString &name, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setFont(AppTextStyles::hint().font());
    l->setWordWrap(true);
    return l;
}

} // namespace

StaffSwitchScreen::StaffSwitchScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("staffSwitchScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    // A scanned staff card is that person's card, not a list choice and PIN digits: it
    // signs them in as the card sign-in does, and spends nobody's PIN attempts.
    // A burst shorter than a card is a person's keys run together, and goes nowhere.
    KeyBurstGuard::install(this, [this](const QString &code) {
        // kShortestCard separates a card scan from typed keys that merely arrived close together.
        if (code.trimmed().size() < kShortestCard)
            return;
        // The task is only held to be discarded; _cardScanned checks with a QPointer whether the
        // screen still exists after it awaits.
        QCoro::Task<void> signingIn = _cardScanned(code);
        Q_UNUSED(signingIn);
    });

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("switchScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The widget has no parent until setWidget gives it to the scroll area.
    auto *center = new QWidget;
    center->setObjectName(QStringLiteral("switchCenter"));
    auto *centerCol = new QVBoxLayout(center);
    centerCol->setContentsMargins(24, 24, 24, 24);
    centerCol->addStretch(1);
    auto *centerRow = new QHBoxLayout;
    m_card = new QWidget(center);
    m_card->setObjectName(QStringLiteral("switchCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    // The card grows with the window up to kCardMaxWidth, and the stretches above and below it
    // centre it vertically.
    m_card->setMaximumWidth(kCardMaxWidth);
    m_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *cardCol = new QVBoxLayout(m_card);
    cardCol->setContentsMargins(24, 24, 24, 24);
    // Not a stack: a stack is as tall as its tallest page and would stretch the short
    // list to the PIN pad's height. Only the view shown takes part in the layout.
    m_views = new QWidget(m_card);
    auto *viewsCol = new QVBoxLayout(m_views);
    viewsCol->setContentsMargins(0, 0, 0, 0);
    viewsCol->setSpacing(0);
    m_listView = _buildList();
    m_pinView = _buildPin();
    viewsCol->addWidget(m_listView);
    viewsCol->addWidget(m_pinView);
    cardCol->addWidget(m_views);
    centerRow->addWidget(m_card);
    centerCol->addLayout(centerRow);
    centerCol->addStretch(1);
    m_scroll->setWidget(center);
    root->addWidget(m_scroll, 1);

    m_infoBarSlot = new QWidget(this);
    m_infoBarSlot->setObjectName(QStringLiteral("loginInfoBarSlot"));
    auto *infoLayout = new QVBoxLayout(m_infoBarSlot);
    infoLayout->setContentsMargins(12, 0, 12, 12);
    // Both the hook's presence and the widget it returns are checked, so an absent hook or a null
    // bar leaves the slot empty.
    if (AuthScreenParts::infoBar)
        if (QWidget *bar = AuthScreenParts::infoBar())
            infoLayout->addWidget(bar);
    root->addWidget(m_infoBarSlot);

    // A language change only re-sets texts. A theme change runs restyle, which also rebuilds the
    // rows.
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] { retranslate(); });
    wt::followTheme(this, [this] { restyle(); });
    restyle();
    retranslate();
    // With nothing selected yet, this first refresh shows the list view and hides the PIN view.
    refresh();
}

QWidget *StaffSwitchScreen::_buildList()
{
    auto *view = new QWidget(m_views);
    view->setObjectName(QStringLiteral("staffList"));
    auto *col = new QVBoxLayout(view);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_listTitle = new QLabel(view);
    m_listTitle->setObjectName(QStringLiteral("whoIsWorking"));
    m_listTitle->setFont(AppTextStyles::pageTitle().font());
    m_listTitle->setWordWrap(true);
    col->addWidget(m_listTitle);
    col->addSpacing(6);
    m_listHint = smallGray(QStringLiteral("whoIsWorkingHint"), view);
    col->addWidget(m_listHint);
    col->addSpacing(18);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(8);
    // Left empty here; rebuildRows fills it each time the staff list or the mode changes.
    col->addLayout(m_rows);
    col->addSpacing(8);
    m_otherStaff = textButton(QStringLiteral("otherStaff"), QStringLiteral("badge"), view);
    connect(m_otherStaff, &QToolButton::clicked, this, [this] { _withCode(); });
    col->addWidget(m_otherStaff, 0, Qt::AlignHCenter);
    m_otherHint = smallGray(QStringLiteral("otherStaffHint"), view);
    m_otherHint->setAlignment(Qt::AlignCenter);
    col->addWidget(m_otherHint);
    m_keyHints = new QWidget(view);
    m_keyHints->setObjectName(QStringLiteral("keyHints"));
    auto *hints = new QHBoxLayout(m_keyHints);
    hints->setContentsMargins(0, 8, 0, 0);
    hints->setSpacing(14);
    hints->addStretch(1);
    hints->addWidget(Hint({QStringLiteral("↑"), QStringLiteral("↓")}, &m_moveHint, m_keyHints));
    hints->addWidget(Hint({QStringLiteral("Enter")}, &m_chooseHint, m_keyHints));
    hints->addStretch(1);
    col->addWidget(m_keyHints);
    // Any height the card has to spare goes below the list, never between its lines.
    col->addStretch(1);
    return view;
}

QWidget *StaffSwitchScreen::_buildPin()
{
    auto *view = new QWidget(m_views);
    view->setObjectName(QStringLiteral("pinView"));
    auto *col = new QVBoxLayout(view);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *avatar = new Avatar(64, view);
    m_pinAvatar = avatar;
    col->addWidget(avatar, 0, Qt::AlignHCenter);
    col->addSpacing(10);
    m_pinName = new QLabel(view);
    m_pinName->setObjectName(QStringLiteral("pinName"));
    m_pinName->setTextFormat(Qt::PlainText);
    m_pinName->setAlignment(Qt::AlignCenter);
    m_pinName->setFont(AppTextStyles::dialogTitle().font());
    col->addWidget(m_pinName);
    col->addSpacing(4);
    m_pinPrompt = smallGray(QStringLiteral("enterPin"), view);
    m_pinPrompt->setAlignment(Qt::AlignCenter);
    col->addWidget(m_pinPrompt);
    col->addSpacing(18);
    // The dots start with none filled; refresh sets their count from m_pin.size().
    m_dots = new PinDots(0, view);
    col->addWidget(m_dots);
    auto *status = new QWidget(view);
    // The strip has a fixed height, so switching between spinner and error text never moves the
    // pad below it.
    status->setFixedHeight(44);
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    m_spinner = new BusySpinner(20, AppColors::primaryFixed(), status);
    m_spinner->setObjectName(QStringLiteral("pinSpinner"));
    statusRow->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_pinError = new QLabel(status);
    m_pinError->setObjectName(QStringLiteral("pinError"));
    m_pinError->setTextFormat(Qt::PlainText);
    m_pinError->setAlignment(Qt::AlignCenter);
    m_pinError->setWordWrap(true);
    m_pinError->setFont(AppTextStyles::body2().withWeight(600).font());
    m_pinError->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::css(AppColors::error())));
    statusRow->addWidget(m_pinError, 1);
    col->addWidget(status);
    // The pad's taps use the same _digit and _backspace as the keyboard, so the busy and length
    // checks apply to both.
    m_pad = new PinPad([this](const QString &d) { _digit(d); }, [this] { _backspace(); }, view);
    col->addWidget(m_pad);
    col->addSpacing(12);
    // Spread apart, and onto two lines when the card is too narrow for both.
    auto *linkRow = new QWidget(view);
    linkRow->setObjectName(QStringLiteral("pinLinks"));
    auto *links = new FlowLayout(linkRow, 8);
    links->setSpaceBetween(true);
    m_backToList = textButton(QStringLiteral("backToList"), QStringLiteral("arrow_back"), linkRow);
    connect(m_backToList, &QToolButton::clicked, this, [this] { backToList(); });
    links->addWidget(m_backToList);
    m_withCode = textButton(QStringLiteral("withCode"), QStringLiteral("badge"), linkRow);
    connect(m_withCode, &QToolButton::clicked, this, [this] { _withCode(); });
    links->addWidget(m_withCode);
    col->addWidget(linkRow);
    return view;
}

bool StaffSwitchScreen::isWide() const
{
    const QWidget *win = window();
    // Measures the top-level window rather than this screen, so the breakpoint follows the
    // window's width.
    return (win ? win->width() : width()) >= ResponsiveUtils::desktopWidth;
}

void StaffSwitchScreen::rebuildRows()
{
    for (QWidget *w : m_rowWidgets) {
        w->hide();
        // The row is hidden at once so it leaves the view immediately, while deletion waits until
        // the current event is done.
        w->deleteLater(); // may be the row whose click is being handled
    }
    m_rowWidgets.clear();
    const bool wide = isWide();
    // Records the mode the rows were built for, so resizeEvent rebuilds only when the width
    // crosses desktopWidth.
    m_wideShown = wide;
    for (int i = 0; i < m_staff.size(); ++i) {
        // The member is copied into the click lambda, so a click still chooses the right person
        // after m_staff is replaced.
        const RememberedStaff member = m_staff[i];
        auto *row = new StaffRow(member, i, wide, m_listView);
        connect(row, &QAbstractButton::clicked, this, [this, member] { _choose(member); });
        m_rows->addWidget(row);
        m_rowWidgets << row;
    }
}

void StaffSwitchScreen::refresh()
{
    for (int i = 0; i < m_rowWidgets.size(); ++i)
        static_cast<StaffRow *>(m_rowWidgets[i])->setHighlighted(i == m_highlighted);
    m_keyHints->setVisible(isWide());
    m_listView->setVisible(!m_selected);
    m_pinView->setVisible(bool(m_selected));
    if (m_selected) {
        static_cast<Avatar *>(m_pinAvatar)->setInitials(m_selected->initials());
        m_pinName->setText(m_selected->name);
    }
    m_dots->setCount(m_pin.size());
    m_spinner->setVisible(m_busy);
    // The spinner and the error share the status strip: while busy only the spinner shows, even if
    // an error is still set.
    m_pinError->setVisible(!m_busy && m_error.has_value());
    m_pinError->setText(m_error.value_or(QString()));
}

void StaffSwitchScreen::retranslate()
{
    m_listTitle->setText(t(QStringLiteral("auth.who_is_working")));
    m_listHint->setText(t(QStringLiteral("auth.who_is_working_hint")));
    m_otherStaff->setText(t(QStringLiteral("auth.other_staff")));
    m_otherHint->setText(t(QStringLiteral("auth.other_staff_hint")));
    m_moveHint->setText(t(QStringLiteral("pos.part_keys_move")));
    m_chooseHint->setText(t(QStringLiteral("pos.part_keys_choose")));
    m_pinPrompt->setText(t(QStringLiteral("auth.enter_pin")));
    m_backToList->setText(t(QStringLiteral("auth.back_to_list")));
    m_withCode->setText(t(QStringLiteral("auth.with_code")));
}

void StaffSwitchScreen::restyle()
{
    const QString ink = AppColors::css(AppColors::ink());
    const QString gray = AppColors::css(AppColors::grayText());
    setStyleSheet(QStringLiteral("#staffSwitchScreen, #switchCenter { background: %1; }"
                                 "#switchScroll { background: transparent; }"
                                 "#switchCard { background: %2; border: 1px solid %3; border-radius: 24px; }"
                                 "#staffList, #pinView { background: transparent; }")
                      .arg(AppColors::css(AppColors::screenBg()), AppColors::css(AppColors::surface()),
                           AppColors::css(AppColors::cardBorder())));
    m_listTitle->setStyleSheet(QStringLiteral("color: %1;").arg(ink));
    m_pinName->setStyleSheet(QStringLiteral("color: %1;").arg(ink));
    for (QLabel *l : {m_listHint, m_otherHint, m_pinPrompt, m_moveHint, m_chooseHint})
        l->setStyleSheet(QStringLiteral("color: %1;").arg(gray));
    const QColor link = AppColors::primaryFixed();
    for (QToolButton *b : {m_otherStaff, m_backToList, m_withCode}) {
        b->setStyleSheet(QStringLiteral("QToolButton { border: none; color: %1; padding: 6px 10px; border-radius: 10px; }"
                                        "QToolButton:hover { background: %2; }")
                             .arg(AppColors::css(link), AppColors::css(AppColors::withAlpha(link, 0.12))));
        b->setIcon(MaterialIcon::icon(b->property("iconName").toString(), link));
    }
    // The rows are rebuilt because their name and key-cap style sheets take the theme colours only
    // when a row is constructed.
    rebuildRows();
    refresh();
}

void StaffSwitchScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rows are rebuilt only when the resize crosses the wide/narrow breakpoint, not on every
    // resize.
    if (isWide() != m_wideShown) {
        rebuildRows();
        refresh();
    }
}

void StaffSwitchScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus is taken on every show so keys reach _onKey, but the load runs only on the first show.
    setFocus(Qt::OtherFocusReason);
    if (m_opened)
        return;
    m_opened = true;
    QCoro::Task<void> loading = _load();
    Q_UNUSED(loading);
}

QCoro::Task<void> StaffSwitchScreen::_load()
{
    // After each await the screen may be gone, for example replaced by the router, so self is
    // checked before any member is touched.
    QPointer<StaffSwitchScreen> self(this);
    ++m_loading;
    QList<RememberedStaff> list;
    try {
        list = co_await QuickLoginService::remembered();
        if (!self)
            co_return;
        m_staff = list;
        // The cached list is shown straight away, before the sync has finished.
        rebuildRows();
        refresh();
        co_await QuickLoginService::sync();
        list = co_await QuickLoginService::remembered();
    } catch (...) {
        // Reads and the sync report no failures; keep what is shown.
        if (!self)
            co_return;
        // If anything throws, the current m_staff is kept as the result.
        list = m_staff;
    }
    if (!self)
        co_return;
    --m_loading;
    // If nobody is remembered any more, the screen clears its rows and leaves for the code sign-in
    // route.
    if (list.isEmpty()) {
        m_staff.clear();
        rebuildRows();
        refresh();
        if (m_navigate)
            m_navigate(QStringLiteral("/login?code=1"));
        co_return;
    }
    m_staff = list;
    // The highlight is reset when the list has shrunk: a highlight of 3 with 2 staff becomes 0.
    if (m_highlighted >= m_staff.size())
        m_highlighted = 0;
    // The selection is dropped only if that staff id has disappeared; otherwise the PIN view stays
    // on its earlier copy of the member.
    if (m_selected) {
        const auto id = m_selected->staffId;
        if (std::none_of(m_staff.begin(), m_staff.end(), [id](const RememberedStaff &s) { return s.staffId == id; }))
            m_selected.reset();
    }
    rebuildRows();
    refresh();
}

void StaffSwitchScreen::_choose(const RememberedStaff &member)
{
    m_selected = member;
    m_pin.clear();
    m_error.reset();
    refresh();
    setFocus(Qt::OtherFocusReason);
}

void StaffSwitchScreen::backToList()
{
    m_selected.reset();
    refresh();
    setFocus(Qt::OtherFocusReason);
}

void StaffSwitchScreen::_digit(const QString &digit)
{
    // Digits are ignored while a sign-in runs, while nobody is chosen, or once kPinLength digits
    // have been entered.
    if (m_busy || !m_selected || m_pin.size() >= kPinLength)
        return;
    m_pin += digit;
    m_error.reset();
    refresh();
    // Reaching the full length submits at once; no Enter key is needed.
    if (m_pin.size() == kPinLength) {
        QCoro::Task<void> submitting = _submit();
        Q_UNUSED(submitting);
    }
}

void StaffSwitchScreen::_backspace()
{
    if (m_busy || m_pin.isEmpty())
        return;
    m_pin.chop(1);
    refresh();
}

QCoro::Task<void> StaffSwitchScreen::_submit()
{
    if (!m_selected)
        co_return;
    m_busy = true;
    refresh();
    QPointer<StaffSwitchScreen> self(this);
    // The member and the PIN are copied before the await, because the user may go back or change
    // m_pin while it runs.
    const RememberedStaff member = *m_selected;
    const QString pin = m_pin;
    QuickLoginResult result;
    try {
        result = co_await AuthProvider::instance().quickLogin(member, pin);
    } catch (...) {
        // A thrown error is judged from a default-constructed result instead.
        result = QuickLoginResult{};
    }
    // Signed in: the router replaces this screen; busy stays set until then.
    if (result.ok || !self)
        co_return;
    const QString reason = result.reason.value_or(QString());
    const bool hasMessage = result.message && !result.message->isEmpty();
    m_busy = false;
    // The PIN is cleared after every failure, so the next attempt starts from zero digits.
    m_pin.clear();
    // The locked and device_unknown reasons always use the local text. wrong_pin and any other
    // reason prefer a non-empty server message.
    if (reason == QLatin1String("locked"))
        m_error = t(QStringLiteral("auth.pin_locked"));
    else if (reason == QLatin1String("device_unknown"))
        m_error = t(QStringLiteral("auth.pin_device_unknown"));
    else if (reason == QLatin1String("wrong_pin"))
        m_error = hasMessage ? *result.message : t(QStringLiteral("auth.pin_wrong"));
    else
        m_error = hasMessage ? *result.message : t(QStringLiteral("auth.pin_failed"));
    // For an unknown device the screen returns to the list and reloads it; if the reload finds no
    // one remembered, it navigates to the code sign-in.
    if (reason == QLatin1String("device_unknown")) {
        // The list view has no room for it, so the message goes to a toast.
        NotificationProvider::instance().showError(*m_error);
        m_selected.reset();
        refresh();
        co_await _load();
        co_return;
    }
    refresh();
}

QCoro::Task<void> StaffSwitchScreen::_cardScanned(QString code)
{
    // A scan is ignored while a PIN submit or another card sign-in is already running.
    if (m_busy)
        co_return;
    m_busy = true;
    m_pin.clear();
    m_error.reset();
    refresh();
    QPointer<StaffSwitchScreen> self(this);
    const QString card = code.trimmed();
    const CardSignIn outcome = co_await signInWithCard(card);
    // Signed in: the router replaces this screen; busy stays set until then.
    if (!self || outcome.signedIn)
        co_return;
    // On failure the scan leaves no PIN digits behind, because m_pin was cleared before the
    // sign-in started.
    m_busy = false;
    if (m_selected)
        m_error = outcome.pageText; // the PIN view has a line for it; the list has the toast
    refresh();
}

void StaffSwitchScreen::_withCode()
{
    if (m_navigate)
        m_navigate(QStringLiteral("/login?code=1"));
}

bool StaffSwitchScreen::_onKey(QKeyEvent *event)
{
    // While a sign-in runs the list and Escape still answer (its answer decides whether
    // someone is signed in); only the PIN's digits wait for it (_digit, _backspace).
    if (event->type() != QEvent::KeyPress)
        return false;
    bool isNumber = false;
    // Text "7" gives 7 with isNumber true. Text that is empty or only spaces gives 0 with isNumber
    // false, and a letter fails toInt, so isNumber stays false.
    const int number = event->text().trimmed().isEmpty() ? 0 : event->text().toInt(&isNumber);
    const int key = event->key();
    if (!m_selected) {
        const int n = m_staff.size();
        if (n == 0)
            return false;
        if (key == Qt::Key_Down || key == Qt::Key_Right) {
            // The highlight wraps around: with 3 staff, Down from 2 goes to 0, and Up from 0 gives
            // (0+3-1)%3 = 2.
            m_highlighted = (m_highlighted + 1) % n;
        } else if (key == Qt::Key_Up || key == Qt::Key_Left) {
            m_highlighted = (m_highlighted + n - 1) % n;
        } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The clamp keeps the index in range even if the highlight is stale.
            _choose(m_staff[std::clamp(m_highlighted, 0, n - 1)]);
            return true;
        } else if (isNumber && number >= 1 && number <= n) {
            _choose(m_staff[number - 1]);
            return true;
        } else {
            return false;
        }
        refresh();
        return true;
    }
    // In the PIN view, any key whose text parses as a number becomes a digit, and _digit still
    // enforces the busy and length rules.
    if (isNumber) {
        _digit(QString::number(number));
        return true;
    }
    if (key == Qt::Key_Backspace) {
        _backspace();
        return true;
    }
    if (key == Qt::Key_Escape) {
        backToList();
        return true;
    }
    return false;
}

void StaffSwitchScreen::keyPressEvent(QKeyEvent *event)
{
    // Keys the screen does not handle go to the base class, so they can propagate to the parent.
    if (_onKey(event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

} // namespace mirevo
