/*
 * Declares the read-only profile page and the options it is built with. EditProfileOptions carries
 * an optional session and three navigation callbacks: a null auth makes the screen use
 * AuthProvider::instance(), and back uses canGoBack and goBack before falling to navigate. The
 * accessors return the field widgets, each created in the constructor and filled once there.
 */
#pragma once
// The signed-in staff member's personal and work details, read-only
// ("/settings/edit-profile"). Filled once when the page opens.
#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;

namespace mirevo {

class AuthProvider;
class PhoneNumberController;
class PhoneNumberField;
class UnifiedAppBar;

struct EditProfileOptions
{
    AuthProvider *auth = nullptr; // the run's session when none
    std::function<void(const QString &location)> navigate;
    // Consulted only on back; when missing, or when it returns false, navigate is used instead.
    std::function<bool()> canGoBack;
    std::function<void()> goBack;
};

class EditProfileScreen : public QWidget
{
    Q_OBJECT
public:
    explicit EditProfileScreen(EditProfileOptions options = {}, QWidget *parent = nullptr);
    ~EditProfileScreen() override;

    // Each field accessor returns a widget the constructor always creates, so none is null once
    // construction is done.
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *emailField() const { return m_email; }
    PhoneNumberField *phoneField() const { return m_phoneField; }
    QLineEdit *positionField() const { return m_position; }
    QLineEdit *departmentField() const { return m_department; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _loadUserData();
    QWidget *field(QLineEdit *&edit, const QString &labelKey, const QString &icon);

    EditProfileOptions m_options;
    UnifiedAppBar *m_appBar = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_position = nullptr;
    QLineEdit *m_department = nullptr;
    PhoneNumberController *m_phone = nullptr;
    PhoneNumberField *m_phoneField = nullptr;
};

} // namespace mirevo
