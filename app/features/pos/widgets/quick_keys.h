#pragma once
// Quick keys: amount buttons configured per shop. A tile shows the key's label and amount
// (and the Alt+n hint on desk tills); the row wraps tiles above the amount display, the
// panel scrolls a grid of them beside the amount entry in the wide layout.
#include "core/utils/json.h"
#include "features/pos/sale/pos_profile.h"

#include <QAbstractButton>
#include <QList>

class QScrollArea;

namespace mirevo {

namespace posui {
class ThemedLabel;
}

class QuickKeyTile : public QAbstractButton
{
    Q_OBJECT
public:
    QuickKeyTile(int index, const Json &key, const PosProfile &profile, QWidget *parent = nullptr);
    int index() const { return m_index; }
    QString label() const { return m_label; }
    QString amountText() const { return m_amount; }
    // "Alt+1" .. "Alt+9", or "" when the tile shows no hint.
    QString altHint() const { return m_hint; }

    QSize sizeHint() const override;
    // One line: the label and the amount beside it, the Alt hint at the end, for windows too
    // short for the full tiles.
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    int heightFor(bool compact) const;
    // The width a one-line tile needs to show its label, amount and hint whole.
    int compactWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_index;
    QString m_label;
    QString m_amount;
    QString m_hint;
    int m_pad;
    bool m_compact = false;
};

// Base of the two forms: builds tiles from the key list and reports presses by index.
class QuickKeysView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    void setKeys(const Json &keys, const PosProfile &profile);
    const QList<QuickKeyTile *> &tiles() const { return m_tiles; }

signals:
    void keyPressed(int index);

protected:
    virtual QWidget *tileParent() { return this; }
    virtual void placeTiles() = 0;
    QList<QuickKeyTile *> m_tiles;
    Json m_keys = Json::array();
    PosProfile m_profile;
};

// Tiles 148 (172 large) wide, wrapped into lines 8 apart.
class QuickKeysRow : public QuickKeysView
{
    Q_OBJECT
public:
    explicit QuickKeysRow(QWidget *parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The height the tiles take at `width` in the full or the compact form.
    int heightFor(int width, bool compact) const;
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void placeTiles() override;

private:
    int tileWidth() const;
    int layoutTiles(int width, bool apply, bool compact) const;
    bool m_compact = false;
};

// A bordered panel with a title and a scrolling grid; an empty notice without keys.
class QuickKeysPanel : public QuickKeysView
{
    Q_OBJECT
public:
    explicit QuickKeysPanel(QWidget *parent = nullptr);
    bool showsEmptyNotice() const;

protected:
    QWidget *tileParent() override { return m_grid; }
    void placeTiles() override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    posui::ThemedLabel *m_title;
    posui::ThemedLabel *m_empty;
    QScrollArea *m_scroll;
    QWidget *m_grid;
};

} // namespace mirevo
