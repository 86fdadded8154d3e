/*
 * Builds a read-only profile page: an app bar with a back action, then a scroll area holding a
 * column of labelled, disabled fields for name, email, phone, position and department, followed by
 * a fixed notice. The constructor lays out every widget first and calls _loadUserData last,
 * because field() is what assigns the QLineEdit pointers the loader writes into. The values are
 * read once from the options' AuthProvider, or from AuthProvider::instance() when none is given,
 * and nothing reloads them. The phone controller is created in the constructor and disposed in the
 * destructor.
 */
#include "features/profile/screens/edit_profile_screen.h"

#include "core/providers/auth_provider.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "core/utils/phone_utils.h"
#include "shared/widgets/phone_number_field.h"
#include "shared/widgets/unified_app_bar.h"
#include "shared/widgets/widget_theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace mirevo {

namespace {

// A wrapped plain-text label in a style of the theme in force, and of each later one.
QLabel *plain(const QString &text, std::function<TextStyle()> style)
{
    return wt::themedTextLabel(text, std::move(style), nullptr, true);
}

// The fixed notice under the fields: pale green with a green border.
class Notice : public QWidget
{
public:
    Notice()
    {
        setObjectName(QStringLiteral("profileNotice"));
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(16, 12, 16, 12);
        h->setSpacing(12);
        auto *icon = new QLabel;
        icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("info_outline"), 20, AppColors::primaryFixed()));
        // The icon is aligned to the top, so when the message wraps to two lines the icon stays
        // beside the first line instead of being centred between them.
        h->addWidget(icon, 0, Qt::AlignTop);
        // The notice stays dark on its pale fill in both themes.
        QLabel *text = plain(QStringLiteral("Profilio duomenų redagavimas šiuo metu negalimas"),
                             [] { return AppTextStyles::body2().withColor(AppColors::onPaleGreen()); });
        text->setObjectName(QStringLiteral("profileNoticeText"));
        // Stretch 1 gives the text all the width the icon leaves, which is the width it wraps at.
        h->addWidget(text, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the 1-pixel border stroke wholly inside the widget; drawn on
        // the outer edge, half of it would be clipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        // The fill goes first so the border stroke is drawn over its edge.
        p.fillPath(path, AppColors::successTile());
        p.setPen(QPen(AppColors::noticeBorder(), 1));
        p.drawPath(path);
    }
};

} // namespace

EditProfileScreen::EditProfileScreen(EditProfileOptions options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("editProfileScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_appBar = new UnifiedAppBar(t(QStringLiteral("profile.editProfile")));
    m_appBar->setObjectName(QStringLiteral("editProfileAppBar"));
    m_appBar->setCanGoBack(true);
    // Going back uses goBack only when canGoBack is set and returns true and goBack is set;
    // otherwise it navigates to "/settings", and with no navigate either the press does nothing.
    connect(m_appBar, &UnifiedAppBar::backRequested, this, [this] {
        if (m_options.canGoBack && m_options.canGoBack() && m_options.goBack)
            m_options.goBack();
        else if (m_options.navigate)
            m_options.navigate(QStringLiteral("/settings"));
    });
    column->addWidget(m_appBar);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the body paint no background of their own, so the screenBg fill from
    // paintEvent shows through the scrolled content.
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(16, 16, 16, 16);
    auto *col = new QWidget;
    // The column grows with the window only up to 640 pixels wide.
    col->setMaximumWidth(640);
    auto *v = new QVBoxLayout(col);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    const auto heading = [] { return AppTextStyles::heading5().withWeight(600).withColor(AppColors::ink()); };
    v->addWidget(plain(t(QStringLiteral("profile.personalInfo")), heading));
    v->addWidget(field(m_name, QStringLiteral("profile.name"), QStringLiteral("person")));
    v->addWidget(field(m_email, QStringLiteral("profile.email"), QStringLiteral("email")));
    // The controller starts with an empty number; _loadUserData fills it.
    m_phone = new PhoneNumberController(QString(), this);
    PhoneFieldOptions phoneOptions;
    PhoneFieldDecoration decoration;
    decoration.labelText = t(QStringLiteral("profile.phone"));
    phoneOptions.decoration = decoration;
    // Disabled like the line edits built by field(), so no value on this page can be edited.
    phoneOptions.enabled = false;
    m_phoneField = new PhoneNumberField(m_phone, phoneOptions);
    m_phoneField->setObjectName(QStringLiteral("profilePhone"));
    v->addWidget(m_phoneField);
    v->addSpacing(12);
    v->addWidget(plain(t(QStringLiteral("profile.workInfo")), heading));
    v->addWidget(field(m_position, QStringLiteral("profile.position"), QStringLiteral("badge")));
    v->addWidget(field(m_department, QStringLiteral("profile.department"), QStringLiteral("business")));
    v->addSpacing(12);
    v->addWidget(new Notice);
    v->addStretch(1);
    // The column has stretch 1 and the two side stretches 0, so the column takes the width up to
    // its 640 maximum and the stretches share what is left, centring it.
    row->addStretch(0);
    row->addWidget(col, 1);
    row->addStretch(0);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    // Must come after every field() call, since it writes through m_name, m_email, m_phone,
    // m_position and m_department.
    _loadUserData();
}

void EditProfileScreen::_loadUserData()
{
    // Read once: later changes of the session do not show here.
    AuthProvider *auth = m_options.auth ? m_options.auth : &AuthProvider::instance();
    // With no session or no signed-in user every field stays empty.
    if (!auth || !auth->user())
        return;
    const User &user = *auth->user();
    m_name->setText(user.name);
    m_email->setText(user.email);
    m_phone->setText(user.phone);
    m_position->setText(user.staffDetails.position);
    m_department->setText(user.staffDetails.department);
}

EditProfileScreen::~EditProfileScreen()
{
    // The controller is disposed here, before QWidget's destructor deletes the child widgets,
    // among them the phone field built on it.
    m_phone->dispose();
}

// Builds a label above a 48-pixel, disabled, read-only line edit with a grey leading icon, stores
// the edit in the caller's pointer through the reference, and returns the box holding both.
QWidget *EditProfileScreen::field(QLineEdit *&edit, const QString &labelKey, const QString &icon)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    QLabel *label = plain(t(labelKey), [] { return AppTextStyles::rowTitle().withColor(AppColors::textBody()); });
    v->addWidget(label);
    edit = new QLineEdit;
    // The object name is the key after its first dot plus "Field": "profile.name" gives
    // "nameField". A key without a dot gives indexOf -1, so the whole key is kept.
    edit->setObjectName(labelKey.mid(labelKey.indexOf(u'.') + 1) + QStringLiteral("Field"));
    edit->setFixedHeight(48);
    edit->setEnabled(false);
    edit->setReadOnly(true);
    QAction *mark = edit->addAction(MaterialIcon::icon(icon, AppColors::grayText(), AppColors::grayText()),
                                    QLineEdit::LeadingPosition);
    // The icon is rebuilt on each theme change so its grey follows the theme; followTheme is tied
    // to the edit that owns the action.
    wt::followTheme(
        edit, [mark, icon] { mark->setIcon(MaterialIcon::icon(icon, AppColors::grayText(), AppColors::grayText())); });
    // The buddy links the label to its field, so the label's mnemonic and accessibility refer to
    // the edit.
    label->setBuddy(edit);
    v->addWidget(edit);
    return box;
}

void EditProfileScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Paints the screen background under the transparent scroll area and body.
    p.fillRect(rect(), AppColors::screenBg());
}

} // namespace mirevo
