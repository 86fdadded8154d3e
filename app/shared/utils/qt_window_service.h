#pragma once
// The desktop window service over the application's top-level widget.
#include "core/utils/window_service.h"

#include <QPointer>
#include <QWidget>

namespace mirevo {

class QtWindowService : public WindowService
{
public:
    explicit QtWindowService(QWidget *window = nullptr) : m_window(window) {}

    void setWindow(QWidget *window) { m_window = window; }
    QWidget *window() const { return m_window; }

    bool ensureInitialized() override;
    bool setTitle(const QString &title) override;
    bool setMinimumSize(QSize size) override;
    bool setSize(QSize size) override;
    bool center() override;
    bool maximize() override;
    bool setFullScreen(bool on) override;
    bool close() override;

private:
    QPointer<QWidget> m_window;
};

} // namespace mirevo
