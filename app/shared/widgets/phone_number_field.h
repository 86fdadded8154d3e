#pragma once
// Phone entry: a country button (flag and "+" code), the masked text and a paste button,
// backed by PhoneNumberController. The country picker opens in the adaptive sheet.
#include "core/utils/phone_utils.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;

namespace mirevo {

class IconButton;

// What a caller may set of the field's look; anything unset gets the field's own.
struct PhoneFieldDecoration
{
    std::optional<QString> labelText;
    std::optional<QString> hintText;
    std::optional<QString> errorText;
    bool hasSuffix = false; // the caller puts its own widget behind the text: no paste button
};

struct PhoneFieldOptions
{
    std::optional<PhoneFieldDecoration> decoration;
    bool enabled = true;
    bool autofocus = false;
    bool systemKeyboard = false;
    std::function<void()> onSubmitted;
};

// Draws the country's flag; a badge with its letters where no colour emoji font exists.
void drawCountryFlag(QPainter &painter, const QRectF &rect, const PhoneCountry &country);

class PhoneNumberField : public QWidget
{
    Q_OBJECT
public:
    explicit PhoneNumberField(PhoneNumberController *controller, PhoneFieldOptions options = {},
                              QWidget *parent = nullptr);

    PhoneNumberController *controller() const { return m_controller; }
    QLineEdit *lineEdit() const { return m_edit; }
    QAbstractButton *countryButton() const { return m_countryButton; }
    QAbstractButton *pasteButton() const;
    QString labelText() const;
    QString hintText() const;
    void setErrorText(std::optional<QString> error);

    // Opens the picker and applies the chosen country.
    QCoro::Task<> _pickCountry();
    // Clipboard text with a digit becomes the controller's text.
    void _paste();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restyle();
    void syncFromController();

    QPointer<PhoneNumberController> m_controller;
    PhoneFieldOptions m_options;
    QLabel *m_label = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_box = nullptr;
    QLineEdit *m_edit = nullptr;
    QAbstractButton *m_countryButton = nullptr;
    IconButton *m_paste = nullptr;
};

// The country picker: a search field over the list of countries.
class CountryPickerSheet : public QWidget
{
    Q_OBJECT
public:
    CountryPickerSheet(const QString &selectedIso, int panelHeight, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    QListWidget *list() const { return m_list; }
    QSize sizeHint() const override { return {420, m_panelHeight}; }
    // The iso codes of the rows shown.
    QStringList shownIsos() const;

    // Opens the picker; answers the chosen country, none when dismissed.
    static QCoro::Task<std::optional<PhoneCountry>> pick(QWidget *context, QString selectedIso);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void filter();

    QString m_selected;
    int m_panelHeight = 480;
    QLineEdit *m_search = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
};

} // namespace mirevo
