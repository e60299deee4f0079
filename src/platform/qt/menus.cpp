/*
 * Turns platform menu entries into Qt menus. fill_menu builds a menu once, while a MenuFiller
 * stays attached to its widget and keeps it in step with each new entry list. show stores the
 * wanted list, and sync diffs it against the built slots: unchanged ends are updated in place, the
 * changed middle is dropped and rebuilt. Each submenu gets its own filler, which diffs its
 * children the same way. The file also maps tray activations to tray events, turns non-left tray
 * double clicks into presses, and converts icons to and from QImage.
 */
#include "platform/qt/menus.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <limits>
#include <utility>

#include "core/output.h"

namespace tessly::qt {

namespace {

using platform::MenuEntry;
using K = MenuEntry::Kind;

// The object name that lets MenuFiller::of find a widget's filler among its direct children.
constexpr const char* kFillerName = "tessly-menu-filler";

QString accelerator_text(const std::string& accel) {
    QString a = QString::fromStdString(accel);
    // For example, "CmdOrCtrl+Q" is shown as "Ctrl+Q".
    a.replace("CmdOrCtrl", "Ctrl");
    return a;
}

QString item_text(const MenuEntry& m) {
    QString text = QString::fromStdString(m.text);
    // The menu shows the text after the tab as the item's shortcut.
    if (!m.accelerator.empty()) text += "\t" + accelerator_text(m.accelerator);
    return text;
}

QIcon icon_of_entry(const MenuEntry& m) { return m.icon ? QIcon(QPixmap::fromImage(image_of(*m.icon))) : QIcon(); }

// Entries that stand in the same place: one changes into the other in place.
bool same_place(const MenuEntry& a, const MenuEntry& b) { return a.kind == b.kind && a.id == b.id; }

}  // namespace

void fill_menu(QWidget* menu, const platform::Menu& entries, const std::function<void(const std::string&)>& on_id,
               std::map<std::string, QAction*>* actions) {
    // A null menu adds nothing.
    if (!entries) return;
    for (const auto& entry : *entries) {
        const MenuEntry& m = *entry;
        if (m.kind == K::Separator) {
            auto* sep = new QAction(menu);
            sep->setSeparator(true);
            menu->addAction(sep);
            continue;
        }
        if (m.kind == K::Submenu) {
            auto* sub = new QMenu(QString::fromStdString(m.text), menu);
            sub->setEnabled(m.enabled);
            if (m.icon) sub->setIcon(icon_of_entry(m));
            // The submenu is a child of its parent menu and is filled recursively with the same
            // handler and map.
            fill_menu(sub, m.children, on_id, actions);
            menu->addAction(sub->menuAction());
            continue;
        }
        auto* a = new QAction(item_text(m), menu);
        a->setEnabled(m.enabled);
        if (m.icon) a->setIcon(icon_of_entry(m));
        menu->addAction(a);
        if (m.kind == K::Quit) {
            // Ends the loop directly, without the menu handlers.
            QObject::connect(a, &QAction::triggered, a, [] { QCoreApplication::exit(0); });
            continue;
        }
        if (m.kind == K::Check) {
            a->setCheckable(true);
            a->setChecked(m.checked);
        }
        // Keyed by id, so a later entry with the same id replaces the earlier action. Separators,
        // submenus and Quit items are never recorded.
        if (actions) (*actions)[m.id] = a;
        const std::string id = m.id;
        // An empty handler makes the action do nothing.
        QObject::connect(a, &QAction::triggered, a, [on_id, id] {
            if (on_id) on_id(id);
        });
    }
}

// ---- MenuFiller ---------------------------------------------------------------

MenuFiller::MenuFiller(QWidget* widget, Handler on_id, Fill fill)
    : QObject(widget),
      widget_(widget),
      bar_(qobject_cast<QMenuBar*>(widget) != nullptr),
      fill_(fill),
      on_id_(std::move(on_id)) {
    setObjectName(kFillerName);
    // Only a QMenu opens and closes; a bar or other widget is kept up to date by show alone.
    if (auto* menu = qobject_cast<QMenu*>(widget))
        connect(menu, &QMenu::aboutToShow, this, [this] {
#ifdef TESSLY_TEST_PAGES
            // Qt keeps an empty menu it pops as open without showing it.
            write_output_line("[trace] menu opens");
#endif
            // Builds the menu on its first opening, or applies changes held back while it was
            // closed.
            if (!built_ || stale_) sync();
        });
}

MenuFiller* MenuFiller::of(QWidget* widget) {
    // This is null when the widget has no filler; the cast depends on only fillers carrying that
    // name.
    return static_cast<MenuFiller*>(
        widget->findChild<QObject*>(QLatin1String(kFillerName), Qt::FindDirectChildrenOnly));
}

void MenuFiller::show(platform::Menu menu) {
    // A null list means no entries.
    want_ = std::move(menu);
    // A closed menu catches up when it opens next.
    if (fill_ == Fill::Whole || bar_ || widget_->isVisible()) sync();
    else stale_ = built_;
}

// Brings what is built to `want_`: the entries before and after the run that
// changed are changed in place, the run itself is built anew.
void MenuFiller::sync() {
    // This empty list stands in for a null wanted menu.
    static const std::vector<std::shared_ptr<const MenuEntry>> none;
    const auto& next = want_ ? *want_ : none;
    const std::size_t n = slots_.size(), m = next.size();
    std::size_t head = 0, tail = 0;
    while (head < n && head < m && same_place(*slots_[head].entry, *next[head])) ++head;
    // Both bounds keep the tail from overlapping the head. For example, old [A,B,C,D] and new
    // [A,X,D] give head 1 and tail 1: B and C are dropped, and X is built before D.
    while (tail < n - head && tail < m - head && same_place(*slots_[n - 1 - tail].entry, *next[m - 1 - tail]))
        ++tail;
    for (std::size_t i = 0; i < head; ++i) update(slots_[i], next[i]);
    for (std::size_t i = 1; i <= tail; ++i) update(slots_[n - i], next[m - i]);
    for (std::size_t i = head; i < n - tail; ++i) drop(slots_[i]);
    // The rebuilt run goes before the first tail action; with no tail, the null makes insertAction
    // append it.
    QAction* before = tail ? slots_[n - tail].action : nullptr;
    std::vector<Slot> added;
    for (std::size_t i = head; i < m - tail; ++i) added.push_back(build(next[i], before));
    // The new actions are already in the widget; only the slot list is spliced here.
    slots_.erase(slots_.begin() + std::ptrdiff_t(head), slots_.begin() + std::ptrdiff_t(n - tail));
    slots_.insert(slots_.begin() + std::ptrdiff_t(head), added.begin(), added.end());
    built_ = true;
    stale_ = false;
#ifdef TESSLY_TEST_PAGES
    if (!added.empty()) write_output_line("[trace] menu entries built " + std::to_string(added.size()));
#endif
}

MenuFiller::Slot MenuFiller::build(const std::shared_ptr<const MenuEntry>& entry, QAction* before) {
    const MenuEntry& m = *entry;
    Slot slot{entry};
    if (m.kind == K::Separator) {
        slot.action = new QAction(widget_);
        slot.action->setSeparator(true);
    } else if (m.kind == K::Submenu) {
        auto* sub = new QMenu(QString::fromStdString(m.text), widget_);
        sub->setEnabled(m.enabled);
        if (m.icon) sub->setIcon(icon_of_entry(m));
        // The filler becomes a child of the submenu, so both go away together.
        slot.sub = new MenuFiller(sub, on_id_, fill_);
        slot.sub->show(m.children);
        slot.action = sub->menuAction();
    } else {
        auto* a = new QAction(item_text(m), widget_);
        a->setEnabled(m.enabled);
        if (m.icon) a->setIcon(icon_of_entry(m));
        if (m.kind == K::Check) {
            a->setCheckable(true);
            a->setChecked(m.checked);
        }
        if (m.kind == K::Quit) {
            QObject::connect(a, &QAction::triggered, a, [] { QCoreApplication::exit(0); });
        } else {
            QObject::connect(a, &QAction::triggered, a, [on_id = on_id_, id = m.id] {
                // A copy: the handler may be replaced while it runs.
                const auto handler = *on_id;
                if (handler) handler(id);
            });
        }
        slot.action = a;
    }
    // With a null before, the action goes at the end.
    widget_->insertAction(before, slot.action);
    return slot;
}

void MenuFiller::update(Slot& slot, const std::shared_ptr<const MenuEntry>& entry) {
    // Entries are compared by pointer. An equal entry in a new object still goes through the field
    // checks, which change nothing.
    if (slot.entry == entry) return;
    // The slot may hold the last owner of the old entry: keep it while comparing.
    const auto old = std::exchange(slot.entry, entry);
    const MenuEntry &was = *old, &now = *entry;
    // A submenu slot changes its title, state and icon in place. A different children list goes to
    // the submenu's own filler, which diffs it in turn.
    if (slot.sub) {
        auto* sub = static_cast<QMenu*>(slot.sub->widget_);
        if (was.text != now.text) sub->setTitle(QString::fromStdString(now.text));
        if (sub->isEnabled() != now.enabled) sub->setEnabled(now.enabled);
        if (was.icon != now.icon) sub->setIcon(icon_of_entry(now));
        if (was.children != now.children) slot.sub->show(now.children);
        return;
    }
    QAction* a = slot.action;
    // Kind and id already match, so only text, state and icon can differ.
    if (was.text != now.text || was.accelerator != now.accelerator) a->setText(item_text(now));
    // The action's own state: a check item flips itself when chosen.
    if (a->isEnabled() != now.enabled) a->setEnabled(now.enabled);
    // Only check items hold a checked state; other actions ignore the entry's checked field.
    if (a->isCheckable() && a->isChecked() != now.checked) a->setChecked(now.checked);
    if (was.icon != now.icon) a->setIcon(icon_of_entry(now));
}

// An entry leaves; its submenu may be open, so it goes once the loop is back.
void MenuFiller::drop(Slot& slot) {
    // The action is removed from the widget at once, so it disappears now even if its deletion
    // waits.
    widget_->removeAction(slot.action);
    // Deleting the submenu also deletes its filler.
    if (slot.sub) slot.sub->widget_->deleteLater();
    else slot.action->deleteLater();
}

std::vector<platform::TrayEvent> tray_events_of(QSystemTrayIcon::ActivationReason reason) {
    // ev keeps TrayEvent's default kind and button; only middle and right clicks change the
    // button.
    platform::TrayEvent ev;
    switch (reason) {
        case QSystemTrayIcon::Trigger: return {ev};
        // A double click yields two events: the plain click first, then the double click.
        case QSystemTrayIcon::DoubleClick: {
            platform::TrayEvent dbl;
            dbl.kind = platform::TrayEvent::Kind::DoubleClick;
            return {ev, dbl};
        }
        case QSystemTrayIcon::MiddleClick: ev.button = platform::MouseButton::Middle; return {ev};
        case QSystemTrayIcon::Context: ev.button = platform::MouseButton::Right; return {ev};
        // Any other reason yields no events.
        default: return {};
    }
}

// A double click with a non-left button on the tray widget is sent on as a plain press, with the
// same positions, buttons and time, and then swallowed. A quick second right or middle click thus
// acts as a press. Left double clicks pass through unchanged.
bool TrayPressKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonDblClick || !watched->isWidgetType() ||
        watched->objectName() != QLatin1String("QSystemTrayIconSys"))
        return false;
    const auto* dbl = static_cast<QMouseEvent*>(event);
    if (dbl->button() == Qt::LeftButton) return false;
    QMouseEvent press(QEvent::MouseButtonPress, dbl->position(), dbl->scenePosition(), dbl->globalPosition(),
                      dbl->button(), dbl->buttons(), dbl->modifiers(), dbl->pointingDevice());
    press.setTimestamp(dbl->timestamp());
    QCoreApplication::sendEvent(watched, &press);
    return true;
}

QImage image_of(const platform::Icon& icon) {
    // bytes is empty when rgba_bytes gives no size for these dimensions.
    const auto bytes = platform::rgba_bytes(icon.width, icon.height);
    // QImage counts in int: a row's bytes and the height must fit.
    if (icon.width == 0 || icon.height == 0 || !bytes || icon.rgba.size() < *bytes ||
        icon.width > std::uint32_t(std::numeric_limits<int>::max() / 4) ||
        icon.height > std::uint32_t(std::numeric_limits<int>::max()))
        return {};
    // copy gives the image its own pixels; otherwise it would point into icon.rgba.
    return QImage(icon.rgba.data(), int(icon.width), int(icon.height), int(icon.width * 4), QImage::Format_RGBA8888)
        .copy();
}

platform::Icon icon_of(const QImage& image) {
    // Any source format becomes tightly packed RGBA, four bytes a pixel.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    platform::Icon icon{std::uint32_t(rgba.width()), std::uint32_t(rgba.height()), {}};
    icon.rgba.reserve(std::size_t(rgba.width()) * rgba.height() * 4);
    for (int y = 0; y < rgba.height(); ++y) {
        const auto* row = rgba.constScanLine(y);
        // Only width times four bytes are taken from each row, which leaves out any padding at the
        // end of a scanline.
        icon.rgba.insert(icon.rgba.end(), row, row + std::size_t(rgba.width()) * 4);
    }
    return icon;
}

}  // namespace tessly::qt
