/*
 * Turns a range of a menu's items into GTK entries one page deep. MakePages splits the range with
 * PageRanges and makes one Span per piece, labelled by SpanLabel. A Span fills its submenu on
 * selection, with item widgets from the PageHost or with spans again. ForgetPages undoes this
 * recursively, taking back the item widgets first.
 */
#include "platform/gtk/menu_pages.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace platform::gtkbackend {

String ElideLabel(const String& text, std::size_t maxChars) {
  // A character takes at most four bytes, so a head of 4 * (maxChars + 1) bytes holds more
  // than maxChars characters whenever the text is longer than the head.
  const std::size_t headBytes = 4 * (maxChars + 1);
  // Only a text longer than the head is cut. For 64 characters the head is 260 bytes, which hold
  // at least 65 characters.
  const bool cut = text.size() > headBytes;
  GMallocPtr<gchar> valid(
      g_utf8_make_valid(text.data(), static_cast<gssize>(cut ? headBytes : text.size())));
  String out(valid.get());
  if (static_cast<std::size_t>(g_utf8_strlen(out.c_str(), -1)) <= maxChars && !cut) return out;
  // A text that was cut always reaches here, since its head holds more than maxChars characters.
  const gchar* end = g_utf8_offset_to_pointer(out.c_str(), static_cast<glong>(maxChars));
  out.resize(static_cast<std::size_t>(end - out.c_str()));
  return out + "\u2026";
}

std::vector<ItemRange> PageRanges(Int32 first, Int32 last, Int32 pageSize) {
  std::vector<ItemRange> ranges;
  // With a page size below 2, span could never grow and the loop below would not end.
  if (last <= first || pageSize < 2) return ranges;
  const std::int64_t count = std::int64_t{last} - first;
  // Span grows by factors of pageSize until the pieces fit one page. For example, 250 items at 100
  // give [0,100), [100,200), [200,250). 64-bit values keep this from overflowing Int32.
  std::int64_t span = 1;
  while ((count + span - 1) / span > pageSize) span *= pageSize;
  for (std::int64_t at = first; at < last; at += span)
    ranges.push_back(
        {static_cast<Int32>(at), static_cast<Int32>(std::min<std::int64_t>(at + span, last))});
  return ranges;
}

String SpanLabel(const MenuItem& menu, ItemRange range) {
  const auto text = [&menu](Int32 i) {
    std::shared_ptr<MenuItem> item = menu.Item(i);
    return ElideLabel(item ? item->Text() : String(), kSpanLabelChars);
  };
  // range.last is exclusive, so {0,100} reads "1–100" and shows items 0 and 99.
  return std::to_string(range.first + 1) + "\u2013" + std::to_string(range.last) + ": " +
         text(range.first) + " \u2026 " + text(range.last - 1);
}

Span::Span(PageHost& host, const MenuItem& menu, ItemRange range, GtkMenuShell* into)
    : host_(host), menu_(menu), range_(range) {
  widget_ =
      GObjectPtr<GtkWidget>::RefSink(gtk_menu_item_new_with_label(SpanLabel(menu, range).c_str()));
  shell_ = GObjectPtr<GtkWidget>::RefSink(gtk_menu_new());
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget_.get()), shell_.get());
  select_ = SignalConnection(widget_.get(), "select", &OnSelect, this);
  gtk_widget_show(widget_.get());
  gtk_menu_shell_append(into, widget_.get());
}

void Span::Fill() {
  // Filled once; later selections show the same submenu.
  if (filled_) return;
  filled_ = true;
  GtkMenuShell* shell = GTK_MENU_SHELL(shell_.get());
  if (range_.last - range_.first > kPageSize) {
    spans_ = MakePages(host_, menu_, range_, shell);
    return;
  }
  for (Int32 i = range_.first; i < range_.last; ++i) {
    std::shared_ptr<MenuItem> child = menu_.Item(i);
    if (!child) continue;  // removed since; the menu is rebuilt
    gtk_menu_shell_append(shell, host_.PlaceItem(menu_, *child));
    placed_.push_back(child.get());
  }
}

void Span::OnSelect(GtkMenuItem*, gpointer data) { static_cast<Span*>(data)->Fill(); }

Spans MakePages(PageHost& host, const MenuItem& menu, ItemRange range, GtkMenuShell* into) {
  Spans spans;
  for (const ItemRange& r : PageRanges(range.first, range.last, kPageSize))
    spans.push_back(std::make_unique<Span>(host, menu, r, into));
  return spans;
}

void ForgetPages(Spans& spans) {
  for (auto& span : spans) {
    span->select_.Disconnect();
    // Inner spans go first, so the whole tree gives its widgets back.
    ForgetPages(span->spans_);
    GtkWidget* shell = span->shell_.get();
    for (const MenuItem* placed : span->placed_) {
      GtkWidget* w = span->host_.ItemWidget(*placed);
      // Only widgets still in this span's menu are removed; PlaceItem may have moved one elsewhere
      // since.
      if (w && gtk_widget_get_parent(w) == shell) gtk_container_remove(GTK_CONTAINER(shell), w);
    }
  }
  spans.clear();
}

}  // namespace platform::gtkbackend
