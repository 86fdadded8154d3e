#pragma once
// The till's stadium-shaped choice control (main tabs, sale-discount choices), and the row
// of main tabs built from it.
#include "features/pos/state/pos_layout.h"

#include <QAbstractButton>
#include <QFont>
#include <QList>

class QHBoxLayout;

namespace mirevo {

class PosPill : public QAbstractButton
{
    Q_OBJECT
public:
    PosPill(const QString &label, bool large, bool selected, const QString &icon = {}, QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    bool isLarge() const { return m_large; }
    void setSelected(bool selected);
    void setLarge(bool large);
    void setIconName(const QString &icon);
    // Half-opaque look for a choice that is blocked but still tappable.
    void setFaded(bool faded);
    bool isFaded() const { return m_faded; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    bool m_large;
    bool m_selected;
    bool m_faded = false;
    // The last size hint and what it was measured for.
    mutable QSize m_hint;
    mutable QString m_hintText;
    mutable QFont m_hintFont;
    mutable bool m_hintLarge = false;
    mutable QString m_hintIcon;
};

// One pill per tab; the chosen one selected. Tapping emits the tab's index.
class PosModeTabs : public QWidget
{
    Q_OBJECT
public:
    explicit PosModeTabs(QWidget *parent = nullptr);
    void setTabs(const QList<PosTab> &tabs, int selectedIndex, bool large);
    PosPill *pill(int tabIndex) const;

signals:
    void tabChosen(int index);

private:
    QHBoxLayout *m_row;
    QList<PosTab> m_tabs;
    QList<PosPill *> m_pills;
};

} // namespace mirevo
