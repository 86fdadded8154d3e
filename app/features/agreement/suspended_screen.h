#pragma once
// The page a signed-in till shows while the partner is suspended ("/suspended"): the
// amount due, whether paying reactivates the partner, retry and sign out. Built from the
// status as it is when the page opens; the router reacts to later changes.
#include "core/utils/json.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace mirevo {

struct SuspendedTexts
{
    bool showAmount = false;
    QString amount;      // the formatted amount due, when shown
    QString explanation; // the translation key of the explanation
};

struct SuspendedScreenOptions
{
    std::function<void(const QString &location)> navigate;
    std::function<void()> logout;
};

class SuspendedScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SuspendedScreen(SuspendedScreenOptions options = {}, QWidget *parent = nullptr);

    // What the page says for a suspension status (none counts as an empty object).
    static SuspendedTexts textsFor(const std::optional<Json> &status);

    // The page cannot be popped: back requests are always refused.
    bool requestBack() { return false; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void retry();
    void logout();

    SuspendedScreenOptions m_options;
};

} // namespace mirevo
