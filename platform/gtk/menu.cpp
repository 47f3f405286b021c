// Menus. A MenuView mirrors one menu bar's tree in GTK widgets and follows its changes.
//
// GTK appends a menu item in time proportional to the items already there, so a menu of
// 100,000 entries built item by item would take minutes. Changes are therefore O(1): they
// update the widget of an item that has one and mark its parent's menu out of date; a menu
// is rebuilt (in one linear pass, prepending from the last item) when it is about to open,
// or at once from an idle callback when it is open already. A menu of more than a page of
// items is shown in pages (menu_pages.h).
//
// Only the items of a menu of choices (one in which some item carries the check mark) are
// check items; every other leaf is a plain menu item.

#include <unordered_map>

#include "platform/backend.h"
#include "platform/core/glib_ptr.h"
#include "platform/gtk/input.h"
#include "platform/gtk/menu_pages.h"
#include "platform/gtk/menu_view.h"

namespace platform::gtkbackend {

namespace {

enum class Kind { Bar, Top, Parent, Leaf, Check, Separator };

// `choice`: the item's menu holds a checked item.
Kind KindOf(const MenuItem& item, bool choice) {
  const MenuItem* parent = item.Parent();
  if (parent && !parent->Parent() && dynamic_cast<const MenuBar*>(parent)) return Kind::Top;
  if (item.Text() == "-") return Kind::Separator;
  if (item.Count() > 0) return Kind::Parent;
  return choice ? Kind::Check : Kind::Leaf;
}

bool HasMenu(Kind kind) { return kind == Kind::Bar || kind == Kind::Top || kind == Kind::Parent; }

bool AnyChecked(const MenuItem& menu) {
  for (Int32 i = 0; i < menu.Count(); ++i)
    if (auto child = menu.Item(i); child && child->Checked()) return true;
  return false;
}

// Takes every widget out of a menu; the view keeps them for reuse.
void Empty(GtkWidget* shell) {
  // Each removal takes the head of GTK's list, so emptying the menu is linear.
  GOwned<GList, g_list_free> old(gtk_container_get_children(GTK_CONTAINER(shell)));
  for (GList* l = old.get(); l; l = l->next)
    gtk_container_remove(GTK_CONTAINER(shell), GTK_WIDGET(l->data));
}

}  // namespace

// The widgets of one menu bar, by item, and the bookkeeping that keeps them up to date.
struct MenuView::State : MenuObserver, PageHost, std::enable_shared_from_this<MenuView::State> {
  // The widgets of one item.
  struct Node {
    State* state = nullptr;
    const MenuItem* item = nullptr;
    Kind kind = Kind::Leaf;
    GObjectPtr<GtkWidget> widget;  // the GtkMenuItem; none for the bar
    GObjectPtr<GtkWidget> shell;   // the GtkMenuShell of its children, for kinds with a menu
    bool dirty = true;
    bool pending = false;  // queued for the idle rebuild
    bool choice = false;   // its menu holds a checked item (as of its last rebuild)
    Spans spans;           // its menu's entries, when it is paged
    std::vector<SignalConnection> signals;
  };

  explicit State(std::shared_ptr<MenuBar> b);
  ~State() override;

  // Brings the menus up to date before the bar opens (EnableMenuItems, then the top
  // menus); once per opening.
  void Prepare();

  // PageHost
  GtkWidget* PlaceItem(const MenuItem& menu, const MenuItem& item) override;
  GtkWidget* ItemWidget(const MenuItem& item) override;

  // MenuObserver
  void ItemChanged(MenuItem& item) override;
  void ChildAppended(MenuItem& parent, MenuItem&) override;
  void ChildRemoved(MenuItem& parent, Int32, MenuItem& child) override;

  std::shared_ptr<MenuBar> bar;
  std::unordered_map<const MenuItem*, std::unique_ptr<Node>> nodes;
  std::vector<const MenuItem*> pendingRebuilds;
  SourceId idle;
  bool settingCheck = false;  // we set a check mark: GTK's activate is not a choice
  bool prepared = false;      // EnableMenuItems ran for the bar now open
  SignalConnection barPress, barDeactivate;

 private:
  Node* Find(const MenuItem* item);
  // Whether the menu that holds an item is a menu of choices.
  bool ChoiceOf(const MenuItem& item);
  Node& Make(const MenuItem& item, bool choice);
  void AttachMenu(Node& node);
  // Shows the item's text, shortcut, state and check mark.
  void Apply(Node& node, const MenuItem& item);
  void SetCheck(Node& node, bool on);
  // Drops the widgets of an item and of everything below it that has one.
  void EraseSubtree(const MenuItem& item);
  // The node of a child of a menu, made anew when its kind changed.
  Node& ChildNode(const MenuItem& child, bool choice);
  // Fills a menu from its item's children: O(children).
  void Rebuild(Node& node);
  bool IsOpen(const Node& node) const;
  void MarkDirty(const MenuItem* item);
  // Re-reads an item; a change of kind (a leaf that got children, a text that became "-")
  // needs a new widget, made when its parent's menu is rebuilt.
  void Refresh(const MenuItem& item);
  // A parent that gained its first child or lost its last one changes kind.
  void ChildrenChanged(MenuItem& parent);
  void RebuildTopMenus();

  static gboolean OnIdle(gpointer data);
  static gboolean OnBarPress(GtkWidget*, GdkEventButton*, gpointer data);
  static void OnBarDeactivate(GtkMenuShell*, gpointer data);
  static void OnSelect(GtkMenuItem*, gpointer data);
  static void OnActivate(GtkMenuItem*, gpointer data);
};

MenuView::State::State(std::shared_ptr<MenuBar> b) : bar(std::move(b)) {
  auto node = std::make_unique<Node>();
  node->state = this;
  node->item = bar.get();
  node->kind = Kind::Bar;
  node->shell = GObjectPtr<GtkWidget>::RefSink(gtk_menu_bar_new());
  Node& n = *node;
  nodes.emplace(bar.get(), std::move(node));
  // Connected before GTK's handler, which opens the menu: the menus are brought up to
  // date first.
  barPress = SignalConnection(n.shell.get(), "button-press-event", &OnBarPress, this);
  barDeactivate = SignalConnection(n.shell.get(), "deactivate", &OnBarDeactivate, this);
  Rebuild(n);
  // The menus are whole before anything can open them: a menu that GTK pops up empty
  // and fills afterwards shows as a blank box of the wrong size.
  RebuildTopMenus();
  bar->AddObserver(this);
}

MenuView::State::~State() {
  bar->RemoveObserver(this);
  idle.Remove();
  barPress.Disconnect();
  barDeactivate.Disconnect();
  // Item handlers go before the widgets.
  for (auto& [item, node] : nodes) {
    node->signals.clear();
    ForgetPages(node->spans);
  }
}

MenuView::State::Node* MenuView::State::Find(const MenuItem* item) {
  auto it = nodes.find(item);
  return it == nodes.end() ? nullptr : it->second.get();
}

bool MenuView::State::ChoiceOf(const MenuItem& item) {
  Node* parent = item.Parent() ? Find(item.Parent()) : nullptr;
  return parent && parent->choice;
}

MenuView::State::Node& MenuView::State::Make(const MenuItem& item, bool choice) {
  auto node = std::make_unique<Node>();
  node->state = this;
  node->item = &item;
  node->kind = KindOf(item, choice);
  GtkWidget* w = nullptr;
  switch (node->kind) {
    case Kind::Separator:
      w = gtk_separator_menu_item_new();
      break;
    case Kind::Top:
    case Kind::Parent:
    case Kind::Leaf:
      w = gtk_menu_item_new_with_label("");
      break;
    case Kind::Check:
      w = gtk_check_menu_item_new_with_label("");
      gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(w), FALSE);
      break;
    case Kind::Bar:
      break;
  }
  node->widget = GObjectPtr<GtkWidget>::RefSink(w);
  if (HasMenu(node->kind)) {
    node->shell = GObjectPtr<GtkWidget>::RefSink(gtk_menu_new());
    node->signals.emplace_back(w, "select", &OnSelect, node.get());
  } else if (node->kind == Kind::Leaf || node->kind == Kind::Check) {
    node->signals.emplace_back(w, "activate", &OnActivate, node.get());
  }
  Node& n = *node;
  nodes[&item] = std::move(node);
  Apply(n, item);
  AttachMenu(n);
  gtk_widget_show(w);
  return n;
}

// A menu without items opens as nothing, as GTK applications show an empty menu, rather
// than as an empty box.
void MenuView::State::AttachMenu(Node& node) {
  if (node.kind != Kind::Top && node.kind != Kind::Parent) return;
  GtkMenuItem* w = GTK_MENU_ITEM(node.widget.get());
  GtkWidget* want = node.item->Count() > 0 ? node.shell.get() : nullptr;
  if (gtk_menu_item_get_submenu(w) != want) gtk_menu_item_set_submenu(w, want);
}

void MenuView::State::Apply(Node& node, const MenuItem& item) {
  GtkWidget* w = node.widget.get();
  if (!w) return;
  gtk_widget_set_sensitive(w, item.Enabled());
  if (node.kind == Kind::Separator) return;
  gtk_menu_item_set_label(GTK_MENU_ITEM(w), ElideLabel(item.Text(), kLabelChars).c_str());
  if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(w)); label && GTK_IS_ACCEL_LABEL(label)) {
    std::optional<Accelerator> a = AcceleratorOf(item.KeyboardShortcut());
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), a ? a->keyval : 0,
                              GdkModifierType(a ? a->modifiers : 0));
  }
  if (node.kind == Kind::Check) SetCheck(node, item.Checked());
}

void MenuView::State::SetCheck(Node& node, bool on) {
  auto* check = GTK_CHECK_MENU_ITEM(node.widget.get());
  if (gtk_check_menu_item_get_active(check) == on) return;
  settingCheck = true;
  gtk_check_menu_item_set_active(check, on);
  settingCheck = false;
}

void MenuView::State::EraseSubtree(const MenuItem& item) {
  auto it = nodes.find(&item);
  if (it == nodes.end()) return;
  bool hadMenu = HasMenu(it->second->kind);
  ForgetPages(it->second->spans);
  nodes.erase(it);
  if (!hadMenu) return;
  for (Int32 i = 0; i < item.Count(); ++i)
    if (auto child = item.Item(i)) EraseSubtree(*child);
}

MenuView::State::Node& MenuView::State::ChildNode(const MenuItem& child, bool choice) {
  Node* c = Find(&child);
  if (c && c->kind != KindOf(child, choice)) {
    EraseSubtree(child);
    c = nullptr;
  }
  if (!c) c = &Make(child, choice);
  // A widget still in another menu (one that was shown before) moves here.
  if (GtkWidget* parent = gtk_widget_get_parent(c->widget.get()))
    gtk_container_remove(GTK_CONTAINER(parent), c->widget.get());
  return *c;
}

GtkWidget* MenuView::State::PlaceItem(const MenuItem& menu, const MenuItem& item) {
  Node* owner = Find(&menu);
  return ChildNode(item, owner && owner->choice).widget.get();
}

GtkWidget* MenuView::State::ItemWidget(const MenuItem& item) {
  Node* n = Find(&item);
  return n ? n->widget.get() : nullptr;
}

void MenuView::State::Rebuild(Node& node) {
  const MenuItem& item = *node.item;
  GtkMenuShell* shell = GTK_MENU_SHELL(node.shell.get());
  ForgetPages(node.spans);
  Empty(node.shell.get());
  node.choice = node.kind != Kind::Bar && AnyChecked(item);
  if (item.Count() > kPageSize) {
    node.spans = MakePages(*this, item, {0, item.Count()}, shell);
  } else {
    for (Int32 i = item.Count() - 1; i >= 0; --i)
      if (std::shared_ptr<MenuItem> child = item.Item(i))
        gtk_menu_shell_prepend(shell, ChildNode(*child, node.choice).widget.get());
  }
  AttachMenu(node);
  node.dirty = false;
}

bool MenuView::State::IsOpen(const Node& node) const {
  if (node.kind == Kind::Bar) return true;
  // While the bar is active the user can move to any of its menus; each opens at once.
  if (node.kind == Kind::Top && prepared) return true;
  return gtk_widget_get_mapped(node.shell.get());
}

void MenuView::State::MarkDirty(const MenuItem* item) {
  Node* node = Find(item);
  if (!node || !HasMenu(node->kind)) return;
  node->dirty = true;
  if (!IsOpen(*node) || node->pending) return;
  node->pending = true;
  pendingRebuilds.push_back(item);
  if (!idle) idle = SourceId(g_idle_add_full(G_PRIORITY_HIGH_IDLE, &OnIdle, this, nullptr));
}

void MenuView::State::Refresh(const MenuItem& item) {
  Node* node = Find(&item);
  if (!node || node->kind == Kind::Bar) return;
  if (node->kind != KindOf(item, ChoiceOf(item))) {
    EraseSubtree(item);
    MarkDirty(item.Parent());
    return;
  }
  Apply(*node, item);
}

void MenuView::State::ItemChanged(MenuItem& item) {
  // A check mark set in a menu without one, or taken from a menu of choices, may change
  // whether the menu's items are check items: the menu finds out when it is rebuilt.
  if (item.Parent() && item.Count() == 0 && item.Text() != "-" && item.Checked() != ChoiceOf(item))
    MarkDirty(item.Parent());
  Refresh(item);
}

void MenuView::State::ChildrenChanged(MenuItem& parent) {
  Node* node = Find(&parent);
  if (node && node->kind != Kind::Bar && node->kind != Kind::Top &&
      node->kind != KindOf(parent, ChoiceOf(parent)))
    Refresh(parent);
  else MarkDirty(&parent);
}

void MenuView::State::ChildAppended(MenuItem& parent, MenuItem&) { ChildrenChanged(parent); }

void MenuView::State::ChildRemoved(MenuItem& parent, Int32, MenuItem& child) {
  EraseSubtree(child);
  ChildrenChanged(parent);
}

void MenuView::State::RebuildTopMenus() {
  for (Int32 i = 0; i < bar->Count(); ++i) {
    auto top = bar->Item(i);
    Node* n = top ? Find(top.get()) : nullptr;
    if (n && HasMenu(n->kind) && n->dirty) Rebuild(*n);
  }
}

void MenuView::State::Prepare() {
  if (prepared) return;
  prepared = true;
  auto keep = shared_from_this();
  events::EnableMenuItems();
  RebuildTopMenus();
}

gboolean MenuView::State::OnIdle(gpointer data) {
  auto* self = static_cast<State*>(data);
  self->idle.Forget();
  std::vector<const MenuItem*> queue;
  queue.swap(self->pendingRebuilds);
  for (const MenuItem* item : queue) {
    Node* n = self->Find(item);
    if (!n) continue;
    n->pending = false;
    if (n->dirty) self->Rebuild(*n);
  }
  return G_SOURCE_REMOVE;
}

gboolean MenuView::State::OnBarPress(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<State*>(data)->Prepare();
  return FALSE;
}

void MenuView::State::OnBarDeactivate(GtkMenuShell*, gpointer data) {
  static_cast<State*>(data)->prepared = false;
}

void MenuView::State::OnSelect(GtkMenuItem*, gpointer data) {
  auto* node = static_cast<Node*>(data);
  State* self = node->state;
  const MenuItem* item = node->item;
  if (node->kind == Kind::Top) self->Prepare();
  // Prepare may have replaced nodes; look the item up again.
  Node* n = self->Find(item);
  if (n && n->dirty) self->Rebuild(*n);
}

void MenuView::State::OnActivate(GtkMenuItem*, gpointer data) {
  auto* node = static_cast<Node*>(data);
  State* self = node->state;
  if (self->settingCheck) return;
  const MenuItem* raw = node->item;
  std::shared_ptr<State> keep = self->shared_from_this();
  std::shared_ptr<const MenuItem> item = raw->weak_from_this().lock();
  if (!item) return;
  events::MenuChosen(const_cast<MenuItem&>(*item));
  // GTK flipped the check mark on the click; the program decides it. The choice may
  // have removed the item or closed the window: look it up again.
  if (Node* n = self->Find(raw); n && n->kind == Kind::Check) self->SetCheck(*n, item->Checked());
}

MenuView::MenuView(std::shared_ptr<MenuBar> bar)
    : state_(std::make_shared<State>(std::move(bar))) {}
MenuView::~MenuView() = default;
GtkWidget* MenuView::Widget() const { return state_->nodes.at(state_->bar.get())->shell.get(); }
const std::shared_ptr<MenuBar>& MenuView::Bar() const { return state_->bar; }
void MenuView::Prepare() { state_->Prepare(); }

}  // namespace platform::gtkbackend
