#pragma once
// Every modal sheet of the app: a bottom sheet on a narrow window, a centred card
// from the desk width on. Content closes it with AdaptiveSheet::close(widget, value)
// and the caller awaits the value (nullopt when dismissed).
#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace mirevo {

// Which form a sheet takes: chosen by the window's width, or fixed (a plain modal bottom
// sheet, a plain centred dialog) where a caller needs one form at every width.
enum class SheetForm { adaptive, bottomSheet, dialog };

struct SheetOptions
{
    SheetForm form = SheetForm::adaptive;
    std::optional<int> dialogWidth; // a fixed width of the dialog form (kept within the window)
    std::optional<QColor> backgroundColor;
    bool isScrollControlled = false;
    std::optional<int> shapeRadius; // corner radius of the bottom sheet's top corners
    std::optional<bool> showDragHandle;
    // A dialog of its own (a message, a confirmation), not a sheet's content shown as a
    // dialog: its card takes the theme's dialog corners instead of the sheet card's.
    bool plainDialog = false;
    // The corner radius of the card in the dialog form, where a dialog names its own.
    std::optional<int> dialogRadius;
    // A notice that must reach its reader (money at stake): opened or overtaken while another
    // page is in front, it waits hidden until its own page is back instead of closing.
    bool waitsForItsPage = false;
};

// Builds a sheet's content in the sheet's card, its parent from the start. Content built
// apart and moved into the card is restyled there, every widget in it again (a list's rows,
// their labels).
using ContentBuilder = std::function<QWidget *(QWidget *card)>;

// Carries a sheet's outcome to the awaiting caller. Kept apart from the sheet so that
// a sheet torn down with its window can still report "dismissed".
class SheetOutcome : public QObject
{
    Q_OBJECT
signals:
    void done(std::optional<QVariant> value);
};

// The scrim with its card; lives in the host's sheet layer until closed.
class AdaptiveSheet : public QWidget
{
    Q_OBJECT
public:
    enum class Form { bottomSheet, dialog };
    static constexpr int kMaxWidth = 560;
    static constexpr double kMaxHeightShare = 0.86;
    static constexpr int kMargin = 24;
    static constexpr int kRadius = 20;       // the card of a sheet shown as a dialog
    static constexpr int kDialogRadius = 16; // a plain dialog's card (the theme's dialog corners)

    // `context` is the widget the sheet is opened from; it names the sheet's page.
    AdaptiveSheet(QWidget *host, QWidget *content, const SheetOptions &options, const QWidget *context = nullptr);
    AdaptiveSheet(QWidget *host, const ContentBuilder &build, const SheetOptions &options,
                  const QWidget *context = nullptr);
    ~AdaptiveSheet() override;

    Form form() const { return m_form; }
    QWidget *card() const { return m_card; }
    QWidget *content() const { return m_content; }
    QColor cardColor() const { return m_cardColor; }
    int cardRadius() const { return m_cardRadius; }
    bool isClosed() const { return m_closed; }
    // The page the sheet was opened on (none when the host tracks no pages); the sheet
    // closes, dismissed, when that page leaves the front or goes away.
    QWidget *ownerPage() const { return m_ownerPage; }
    // The widget it was opened from (none when gone): which part of a page it lies over.
    const QWidget *context() const { return m_context; }
    // A sheet that is not dismissable ignores Esc and presses on the scrim, is closed by no
    // code but its content's, and waits hidden while another page lies over its own. The
    // payment sheet is not dismissable while a payment runs.
    void setDismissable(bool on) { m_dismissable = on; }
    bool isDismissable() const { return m_dismissable; }
    // The sheet that holds the widget, or nullptr.
    static AdaptiveSheet *of(QWidget *inside);

    // Closes the sheet that holds the widget; nullopt means dismissed without a value.
    static bool close(QWidget *inside, std::optional<QVariant> value = std::nullopt);
    void finish(std::optional<QVariant> value);
    // Hidden until its page is in front again (see SheetOptions::waitsForItsPage).
    void waitForItsPage();
    // Fits the card to its content again; done by itself whenever the content's layout changes
    // (a part shown or hidden), so the content is never squeezed below what it needs.
    void relayout();
    void setOutcome(SheetOutcome *outcome) { m_outcome = outcome; }

signals:
    void finished(std::optional<QVariant> value);

protected:
    void paintEvent(QPaintEvent *event) override;
    // The scrim shows no focus: the keyboard coming or going repaints nothing (QWidget's
    // own handlers repaint the whole scrim, and so everything under the sheet).
    void focusInEvent(QFocusEvent *) override {}
    void focusOutEvent(QFocusEvent *) override {}
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutCard(QSize hostSize);

    Form m_form;
    SheetOptions m_options;
    QWidget *m_card = nullptr;
    QPointer<QWidget> m_content;
    QColor m_cardColor;
    int m_cardRadius = kRadius;
    // The dialog's shadow, drawn once for the card's size: repainting it on every update
    // of the content cost more than the content.
    int m_maxHeight = 0; // fixed when opened
    bool m_closed = false;
    bool m_dismissable = true;
    bool m_waitsUnderPage = false; // hidden while another page is in front
    QPointer<SheetOutcome> m_outcome;
    QPointer<QWidget> m_ownerPage;
    QPointer<const QWidget> m_context;
    // Where the keyboard was before the sheet took it; it goes back there on closing.
    QPointer<QWidget> m_focusBefore;
};

namespace adaptive_sheet {

// Opens the sheet from the widget's window; the builder makes the content.
QCoro::Task<std::optional<QVariant>> showAdaptiveSheet(QWidget *context, std::function<QWidget *()> builder,
                                                        SheetOptions options = {});

// The same, the content built in the sheet's card.
QCoro::Task<std::optional<QVariant>> showAdaptiveSheet(QWidget *context, ContentBuilder builder,
                                                       SheetOptions options = {});

// A sheet's value as T: none when it was dismissed or holds something else.
template <typename T>
std::optional<T> valueAs(const std::optional<QVariant> &value)
{
    if (!value || !value->template canConvert<T>())
        return std::nullopt;
    return value->template value<T>();
}

template<typename T>
QCoro::Task<std::optional<T>> showAdaptiveSheetFor(QWidget *context, std::function<QWidget *()> builder,
                                                   SheetOptions options = {})
{
    const std::optional<QVariant> value = co_await showAdaptiveSheet(context, std::move(builder), std::move(options));
    co_return valueAs<T>(value);
}

template <typename T>
QCoro::Task<std::optional<T>> showAdaptiveSheetFor(QWidget *context, ContentBuilder builder, SheetOptions options = {})
{
    const std::optional<QVariant> value = co_await showAdaptiveSheet(context, std::move(builder), std::move(options));
    co_return valueAs<T>(value);
}

// Opens without awaiting (tests and callers that only need the sheet on screen).
AdaptiveSheet *openAdaptiveSheet(QWidget *context, QWidget *content, const SheetOptions &options = {});
AdaptiveSheet *openAdaptiveSheet(QWidget *context, const ContentBuilder &build, const SheetOptions &options = {});

} // namespace adaptive_sheet

} // namespace mirevo
