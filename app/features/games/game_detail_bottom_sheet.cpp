/*
 * Builds the sheet for one game: a drag handle, a header with the game's icon, name, description
 * and a close button, and a scroll area holding the element chosen by game type or a notice for
 * unknown types. The element gets its data and callbacks from elementInputs(); its completion
 * reaches _handleGameCompleted, which refetches the customer's game history, swaps in a changed
 * game record with a raised revision, refreshes the header and the element's inputs, then calls
 * the till's callback. The static show() opens the sheet through the adaptive sheet and calls
 * onClose once that await ends.
 */
#include "features/games/game_detail_bottom_sheet.h"

#include "core/services/game_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/utils/localization.h"
#include "core/utils/localization_helper.h"
#include "features/games/game_icons.h"
#include "features/games/game_widgets.h"
#include "features/games/memory_game_widget.h"
#include "features/games/quiz_game_widget.h"
#include "features/games/stamp_game_widget.h"
// The wheel and the scratch card.
#include "features/games/scratch_game_widget.h"
#include "features/games/wheel_game_widget.h"
#include "features/pos/widgets/pos_ui.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/scroll_column.h"
#include "shared/widgets/widget_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace mirevo {

GameDetailBottomSheet::GameDetailBottomSheet(Json gameData, Json cardData, qint64 shopId,
                                             std::function<void()> onGameCompleted, QWidget *parent)
    : QWidget(parent)
    , m_game(std::move(gameData))
    , m_card(std::move(cardData))
    , m_shopId(shopId)
    , m_onGameCompleted(std::move(onGameCompleted))
{
    setObjectName(QStringLiteral("gameDetailSheet"));
    build();
}

QString GameDetailBottomSheet::typeOf(const Json &game)
{
    return GameService::gameType(game, QStringLiteral("default"));
}

GameElement *GameDetailBottomSheet::makeElement(const QString &type, GameInputs inputs)
{
    // Matching ignores case; a type no branch knows returns null, and _buildGameContent then
    // builds the notice instead.
    const QString t = type.toLower();
    // The wheel and the scratch card.
    if (t == u"wheel")
        return new WheelGameWidget(std::move(inputs));
    if (t == u"scratch")
        return new ScratchGameWidget(std::move(inputs));
    if (GameService::isStampType(t))
        return new StampGameWidget(std::move(inputs));
    // Memory and quiz.
    if (t == u"memory")
        return new MemoryGameWidget(std::move(inputs));
    if (t == u"quiz")
        return new QuizGameWidget(std::move(inputs));
    return nullptr;
}

GameInputs GameDetailBottomSheet::elementInputs()
{
    GameInputs in;
    in.gameData = m_game;
    in.cardData = m_card;
    in.shopId = m_shopId;
    // A guarded pointer, because the callbacks below may run after the sheet is deleted and test
    // it before use.
    QPointer<GameDetailBottomSheet> self(this);
    // An element's call may answer after the sheet has closed (a restart, the memory game's
    // last call, a spin): the till must still hear of the finished game.
    in.onGameCompleted = [self, card = m_card, tell = m_onGameCompleted] {
        if (gameStillShown(self))
            self->_handleGameCompleted();
        else
            tellAfterClose(card, tell);
    };
    in.onClose = [self] {
        if (self)
            AdaptiveSheet::close(self);
    };
    // The current revision, which _handleGameCompleted raises each time it swaps in a changed
    // record.
    in.revision = m_revision;
    return in;
}

void GameDetailBottomSheet::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 24);
    column->setSpacing(0);

    auto *handle = new QWidget(this);
    handle->setObjectName(QStringLiteral("gameSheetHandle"));
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(AppColors::css(AppColors::neutralLineStrong())));
    column->addWidget(handle, 0, Qt::AlignHCenter);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 14, 12, 4);
    header->setSpacing(AppDimensions::spacingMd());
    auto *iconTile = new posui::Card(this, AppDimensions::borderRadiusMdAll());
    iconTile->setColors([] { return AppColors::lightPrimary(); }, [] { return AppColors::lightPrimary(); });
    iconTile->setFixedSize(44, 44);
    m_icon = new QLabel(iconTile);
    m_icon->setObjectName(QStringLiteral("gameSheetIcon"));
    // A 26-pixel icon at offset 9 leaves equal 9-pixel borders inside the 44-pixel tile.
    m_icon->setGeometry(9, 9, 26, 26);
    header->addWidget(iconTile, 0, Qt::AlignVCenter);
    m_name = new ElidedLabel(QString(), AppTextStyles::dialogTitle(), Qt::AlignLeft | Qt::AlignVCenter, this);
    m_name->setObjectName(QStringLiteral("gameSheetName"));
    header->addWidget(m_name, 1);
    auto *close = new IconButton(QStringLiteral("close"), 24);
    close->setObjectName(QStringLiteral("gameSheetClose"));
    // The close button takes the same AdaptiveSheet path as an element's onClose.
    connect(close, &QAbstractButton::clicked, this, [this] { AdaptiveSheet::close(this); });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    m_description = new ElidedLabel(QString(), AppTextStyles::hint(), Qt::AlignLeft | Qt::AlignVCenter, this);
    m_description->setObjectName(QStringLiteral("gameSheetDescription"));
    m_description->setContentsMargins(20, 0, 20, 0);
    auto *descriptionRow = new QHBoxLayout;
    descriptionRow->setContentsMargins(76, 0, 20, 0);
    descriptionRow->addWidget(m_description);
    column->addLayout(descriptionRow);

    auto *inner = new QWidget;
    auto *innerCol = new QVBoxLayout(inner);
    innerCol->setContentsMargins(20, 16, 20, 0);
    innerCol->addWidget(_buildGameContent());
    innerCol->addStretch(1);
    QScrollArea *scroll = scrollColumn(inner, this);
    scroll->setObjectName(QStringLiteral("gameSheetScroll"));
    column->addWidget(scroll, 1);

    // Filled once the element exists; the same call refreshes the header after the record changes.
    showHeader();
}

void GameDetailBottomSheet::showHeader()
{
    const char32_t glyph = game_icons::forType(typeOf(m_game));
    m_icon->setProperty("glyph", uint(glyph));
    m_icon->setPixmap(MaterialIcon::pixmap(glyph, 26, AppColors::primaryFixed()));
    m_name->setText(LocalizationHelper::getLocalizedText(jsonAt(m_game, "name"), t(QStringLiteral("pos.unnamed_game"))));
    const QString description = LocalizationHelper::getLocalizedText(jsonAt(m_game, "description"), QString());
    m_description->setText(description);
    // An empty description hides its row rather than leaving a blank line.
    m_description->setVisible(!description.isEmpty());
}

QWidget *GameDetailBottomSheet::_buildGameContent()
{
    // Kept in m_element so a refreshed record can be passed on to it; null means the notice was
    // built.
    m_element = makeElement(typeOf(m_game), elementInputs());
    if (m_element)
        return m_element;
    return buildNotice();
}

QWidget *GameDetailBottomSheet::buildNotice()
{
    // Built without a parent; the inner column's layout takes it over when _buildGameContent's
    // result is added.
    auto *notice = new posui::Card(nullptr, AppDimensions::borderRadiusLgAll());
    notice->setObjectName(QStringLiteral("gameTypeNotice"));
    notice->setColors([] { return AppColors::warningTile(); }, [] { return AppColors::warningBorder(); });
    auto *col = new QVBoxLayout(notice);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(AppDimensions::spacingSm());
    auto *icon = new QLabel(notice);
    icon->setPixmap(MaterialIcon::pixmap(char32_t(0xe88e), 56, AppColors::warningStrong())); // info
    icon->setFixedSize(56, 56);
    col->addWidget(icon, 0, Qt::AlignHCenter);
    const QStringList lines = {t(QStringLiteral("pos.game_type_not_supported")),
                               t(QStringLiteral("pos.game_type")) + QStringLiteral(": ") + typeOf(m_game),
                               t(QStringLiteral("pos.contact_support_for_game"))};
    for (int i = 0; i < lines.size(); ++i) {
        // The first line, the unsupported-type message, is set strong; the type and the support
        // hint use dialog text.
        const TextStyle style = i == 0 ? AppTextStyles::labelStrong().withColor(AppColors::warningText())
                                       : AppTextStyles::dialogText().withColor(AppColors::warningText());
        QLabel *line = wt::textLabel(lines[i], style, notice, true);
        line->setObjectName(QStringLiteral("gameTypeNoticeLine%1").arg(i));
        line->setAlignment(Qt::AlignCenter);
        col->addWidget(line);
    }
    return notice;
}

void GameDetailBottomSheet::tellAfterClose(const Json &card, const std::function<void()> &tell)
{
    // No record is left to refresh, so the history is not asked; a card id the backend
    // cannot have given still keeps the till from being told, as while the sheet is shown.
    const Json &cardId = jsonAt(card, "id");
    // A missing id still lets the till be told; an id idOf cannot read stops here, as the throw in
    // _handleGameCompleted does.
    if (!cardId.is_null() && !GameService::idOf(cardId))
        return;
    if (tell)
        tell();
}

QCoro::Task<void> GameDetailBottomSheet::_handleGameCompleted()
{
    // m_busy drops a second completion while a refresh is still awaiting its history.
    if (m_busy)
        co_return;
    m_busy = true;
    QPointer<GameDetailBottomSheet> self(this);
    // The till's callback outlives a sheet that closes meanwhile.
    const std::function<void()> tell = m_onGameCompleted;
    try {
        // A reference, read only before the await while the sheet is alive.
        const Json &cardId = jsonAt(m_card, "id");
        if (!cardId.is_null()) {
            const std::optional<qint64> card = GameService::idOf(cardId);
            if (!card)
                throw std::invalid_argument("card id is not a number");
            // Copied rather than referenced because it is read after the await, when the sheet may
            // be gone.
            const Json gameId = jsonAt(m_game, "id");
            const QList<Json> history = co_await GameService::getCustomerGameHistory(*card, m_shopId);
            // After the await the sheet may be closed, so self is checked before any member is
            // touched.
            if (!history.isEmpty() && !gameId.is_null() && self) {
                const QString wanted = jsonText(gameId);
                const Json *found = nullptr;
                for (const Json &g : history)
                    if (jsonText(jsonAt(g, "id")) == wanted) {
                        found = &g;
                        break;
                    }
                // Compared by their whole text, so a change of any key, value or order counts.
                if (found && found->dump() != self->m_game.dump() && gameStillShown(self)) {
                    // found points into the local history list, so the record is copied into the
                    // sheet.
                    self->m_game = *found;
                    ++self->m_revision;
                    // The header is the record's too: a renamed game shows its new name.
                    self->showHeader();
                    // The element gets fresh inputs carrying the new record and revision.
                    if (self->m_element)
                        self->m_element->setInputs(self->elementInputs());
                }
            }
        }
        // The till is told whether or not the record changed, and also when the card has no id or
        // the history is empty.
        if (tell)
            tell();
    } catch (...) {
        // A card id the backend cannot have given: the till is not told.
    }
    // On a sheet that is gone or no longer shown the flag stays set, so later completions there
    // return at once.
    if (self && gameStillShown(self))
        self->m_busy = false;
}

QCoro::Task<void> GameDetailBottomSheet::show(QWidget *context, Json gameData, Json cardData, qint64 shopId,
                                              std::function<void()> onGameCompleted, std::function<void()> onClose)
{
    // Nothing opens without a context, or when the game or card data is not a non-empty object.
    if (!context || gameData.empty() || cardData.empty() || !gameData.is_object() || !cardData.is_object())
        co_return;
    SheetOptions options;
    options.isScrollControlled = true;
    // A named builder handed over by move: GCC destroys a temporary made inside a co_await
    // expression twice.
    std::function<QWidget *()> builder = [gameData = std::move(gameData), cardData = std::move(cardData), shopId,
                                          onGameCompleted]() -> QWidget * {
        return new GameDetailBottomSheet(gameData, cardData, shopId, onGameCompleted);
    };
    co_await adaptive_sheet::showAdaptiveSheet(context, std::move(builder), options);
    // Runs only after showAdaptiveSheet finishes, and only when a callback was given.
    if (onClose)
        onClose();
}

} // namespace mirevo
