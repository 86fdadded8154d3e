#pragma once
// The page of a location that no route matches. Its texts are fixed English.
#include <QWidget>

#include <functional>

class QLabel;

namespace mirevo {

class CustomButton;

class ErrorPage : public QWidget
{
    Q_OBJECT
public:
    ErrorPage(const QString &location, std::function<void()> goToDashboard, QWidget *parent = nullptr);

    QString messageText() const;
    CustomButton *dashboardButton() const { return m_button; }

private:
    QLabel *m_message = nullptr;
    CustomButton *m_button = nullptr;
};

} // namespace mirevo
