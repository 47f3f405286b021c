#pragma once
// Long menus in pages, and the labels of every menu entry.
//
// GTK's menus do not scale: opening one of 1,000 items takes about 0.3 s, 10,000 about 4 s,
// and 100,000 overflow the stack in GTK's size negotiation. A menu of more than kPageSize
// items is therefore shown in pages: its menu holds at most kPageSize entries, each
// standing for an equal span of items ("1–100: first … last") with a submenu that is
// filled only when the entry is selected, and so on down to pages of items. Every item
// stays reachable, in order, and is chosen as in a short menu. The widgets of the items
// themselves are the menu view's (menu.cpp); a span only places them. Runs on the
// user-interface thread; nothing here yields.

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "platform/core/glib_ptr.h"
#include "platform/menu.h"
#include "platform/types.h"

namespace platform::gtkbackend {

// At most this many entries in one GTK menu: such a menu opens in a few tens of
// milliseconds here.
constexpr Int32 kPageSize = 100;
// Labels are cut to this many characters; GTK would lay out the whole text however long.
constexpr std::size_t kLabelChars = 64;
constexpr std::size_t kSpanLabelChars = 24;

// A menu label GTK can lay out quickly: at most `maxChars` characters, the rest replaced
// by "…", invalid UTF-8 shown as replacement characters. Only the first bytes of the text
// are looked at, so a label of megabytes costs no more than a short one.
String ElideLabel(const String& text, std::size_t maxChars);

// How a menu of `count` items is shown when GTK's menus cannot hold them all: the items in
// pages of at most `pageSize`, the pages grouped by the same rule until one menu holds
// them. Gives the ranges [first, last) of items that the entries of the menu holding items
// first..last stand for: one item each when they fit on one page, else equal spans (of
// pageSize, pageSize², ... items) in order, the last one shorter.
struct ItemRange {
  Int32 first = 0, last = 0;
  friend bool operator==(const ItemRange&, const ItemRange&) = default;
};
std::vector<ItemRange> PageRanges(Int32 first, Int32 last, Int32 pageSize);

// The label of the entry that stands for the items `range` of `menu`: "1–100: 札幌 … 那覇",
// counted from 1, each item's text cut to kSpanLabelChars.
String SpanLabel(const MenuItem& menu, ItemRange range);

// What a span asks of the menu view that shows the items.
class PageHost {
 public:
  // The widget that shows `item`, a child of `menu`, taken out of any menu it is in.
  virtual GtkWidget* PlaceItem(const MenuItem& menu, const MenuItem& item) = 0;
  // The widget the view keeps for `item`; nullptr when it has none.
  virtual GtkWidget* ItemWidget(const MenuItem& item) = 0;

 protected:
  ~PageHost() = default;
};

class Span;
using Spans = std::vector<std::unique_ptr<Span>>;

// An entry of a paged menu: the items `range` of `menu`, in a submenu of their own, filled
// when the entry is selected.
class Span {
 public:
  // Appends the entry to `into`.
  Span(PageHost& host, const MenuItem& menu, ItemRange range, GtkMenuShell* into);
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  friend void ForgetPages(Spans& spans);

  // Fills the submenu, before GTK pops it up: with the items, or with spans again when
  // there are more than a page of them.
  void Fill();
  static void OnSelect(GtkMenuItem*, gpointer data);

  PageHost& host_;
  const MenuItem& menu_;
  const ItemRange range_;
  GObjectPtr<GtkWidget> widget_, shell_;
  bool filled_ = false;
  Spans spans_;                          // when the span is itself paged
  std::vector<const MenuItem*> placed_;  // the items whose widgets it holds
  SignalConnection select_;
};

// The entries of the menu that holds the items `range` of `menu`, appended to `into`.
Spans MakePages(PageHost& host, const MenuItem& menu, ItemRange range, GtkMenuShell* into);

// Lets the spans go. The item widgets are taken out of their menus first, since a menu that
// is destroyed destroys the widgets still inside it, and the view keeps those for reuse;
// so this runs while the view still has them.
void ForgetPages(Spans& spans);

}  // namespace platform::gtkbackend
