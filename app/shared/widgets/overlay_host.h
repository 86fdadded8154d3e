#pragma once
// The window's layer host. Bottom to top: the routed page, in-window sheets and
// dialogs (each with a scrim that takes input), the top banners the pages put up, the
// update card and the toast. Overlay widgets are direct children; the host keeps their
// stacking order and tells them when the window size changes.
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace mirevo {

class OverlayHost : public QWidget
{
    Q_OBJECT
public:
    enum class Layer { page, sheet, banner, updateCard, toast };

    explicit OverlayHost(QWidget *parent = nullptr);

    // The host that holds a widget (walks up its parents); nullptr when none.
    static OverlayHost *of(const QWidget *widget);

    void setPage(QWidget *page);
    QWidget *page() const { return m_page; }

    // Sheets belong to a page. The window tells the host which of its page layer's pages
    // is in front; a sheet opened on another page closes when its page is no longer shown
    // (replaced, covered, or the session locked). Until told, sheets belong to no page.
    void setShownPage(QWidget *page);
    QWidget *shownPage() const { return m_shownPage; }
    // The page a widget lies on: the page-layer child that holds it, the page of the sheet
    // that holds it, else the page in front; none while the host tracks no pages.
    QWidget *pageOf(const QWidget *widget) const;

    // Pages kept asleep under the sign-in pages (a lock that could not put their sale aside):
    // built with what they hold, acting on nothing until they are uncovered.
    void setKeptPages(const QList<QWidget *> &pages);
    bool isKept(const QWidget *page) const;

    // Something a page says that waits until that page is in front again (a banner raised
    // out of sight); a later one with the same key replaces it. Dropped with its page.
    void holdForPage(QWidget *page, const QString &key, std::function<void()> say);
    int heldForPage(const QWidget *page) const;

    // Places a widget in a layer; later additions lie above earlier ones of the same layer.
    void add(QWidget *widget, Layer layer);
    QList<QWidget *> widgetsIn(Layer layer) const;
    // Index of the widget in the host's stacking order (higher is on top), -1 when absent.
    int stackIndex(const QWidget *widget) const;

    // The top system inset of the window (safe area); 0 on desktop.
    int topInset() const { return m_topInset; }
    void setTopInset(int inset);
    // A band at the top that the page gives up to a notice of the window's own (a held
    // toast): the page lies below it, and so do the page's banners and the update card.
    int reservedTop() const { return m_reservedTop; }
    void setReservedTop(int height);

    void restack();

    // An overlay that paints beyond what it shows (a shadow around a card) lets clicks
    // outside `area` (a rounded rectangle in its own coordinates) reach what lies below it.
    static void takeInputOnly(QWidget *overlay, const QRectF &area, qreal radius);

signals:
    void resized(QSize size);
    // Another page came to the front (see setShownPage).
    void shownPageChanged(QWidget *page);
    // A sheet of the sheet layer closed; the page in front may take the keyboard back.
    void sheetClosed();
    // setKeptPages changed the pages kept.
    void keptPagesChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    QRect pageRect() const;

    struct Entry
    {
        QPointer<QWidget> widget;
        Layer layer;
    };
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_shownPage;
    bool m_tracksPages = false;
    QList<Entry> m_entries;
    QList<QPointer<QWidget>> m_kept;
    struct Held
    {
        QPointer<QWidget> page;
        QString key;
        std::function<void()> say;
    };
    QList<Held> m_held;
    int m_topInset = 0;
    int m_reservedTop = 0;
};

} // namespace mirevo
