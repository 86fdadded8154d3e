#pragma once
// The language chooser, opened in the adaptive sheet.
#include <QWidget>

#include <QCoroTask>

#include <functional>

namespace mirevo {

class LanguageBottomSheet : public QWidget
{
    Q_OBJECT
public:
    // How the chosen language is applied; awaited before the sheet closes.
    using Changer = std::function<QCoro::Task<>(QString)>;

    explicit LanguageBottomSheet(Changer changer = {}, QWidget *parent = nullptr);

    // Opens the chooser; completes when the sheet closes.
    static QCoro::Task<> show(QWidget *context, Changer changer = {});
    static QString _getLanguageName(const QString &code);

    QString currentCode() const { return m_current; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> choose(QString code);
    void build();

    Changer m_changer;
    QString m_current;
};

} // namespace mirevo
