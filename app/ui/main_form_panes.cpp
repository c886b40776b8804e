// The main window's left side: the album grid and the collection tree.
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/model/album_manager.h"
#include "app/ui/collection_tree_view.h"
#include "app/ui/draw_grid.h"
#include "app/ui/main_form.h"
#include "app/ui/system_colors.h"
#include "app/ui/vanto_graphics.h"
#include "app/ui/vanto_image_list.h"

namespace pictova::app::ui {

namespace {

// Each album is drawn as a card of this many pixels, centred in its grid row, with shadow images
// placed just past its right and bottom edges.
constexpr int kCardWidth = 115;
constexpr int kCardHeight = 93;
// The node button's size and the image indexes it uses for the collapsed and expanded states; the
// icon width puts the text to the right of the indentation.
constexpr int kNodeButtonSize = 9;
constexpr int kCollapsedButtonImage = 3;
constexpr int kExpandedButtonImage = 4;
constexpr int kTreeIconWidth = 16;

// Item data role of the collection editor's node behind a tree item.
constexpr int kNodeRole = Qt::UserRole + 3;

// Reads back the node pointer that SyncCollectionTree stored under kNodeRole. A null item, or one
// that never had the data (an invalid QVariant yields 0), gives null.
TCollectionTree::TNode* NodeOf(const QTreeWidgetItem* item) {
  if (item == nullptr) return nullptr;
  return reinterpret_cast<TCollectionTree::TNode*>(item->data(0, kNodeRole).value<quintptr>());
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---- Album grid.

void TMainForm::tedgAlbumsDrawCell(QPainter& painter, int, int row, const QRect& rect) {
  // The background is filled before the row check, so rows past the last album still paint as
  // blank window colour.
  FillCellBackground(painter, rect, Qt::SolidPattern, SkinWindowColor);
  if (album_manager_ == nullptr || row < 0 || row >= static_cast<int>(album_manager_->Albums.size())) return;
  const TAlbum& album = *album_manager_->Albums[static_cast<std::size_t>(row)];
  const bool selected = album.Selected;

  // The scroll bar's width is only taken off when not every row fits, so the card stays centred in
  // the visible area. For example, a grid 150 wide with no scroll bar gives left = rect.left() +
  // (150 - 115) / 2 = rect.left() + 17.
  const int scroll_bar = tedgAlbums->VisibleRowCount() < tedgAlbums->RowCount()
                             ? tedgAlbums->style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                             : 0;
  const int left = rect.left() + (tedgAlbums->width() - scroll_bar - kCardWidth) / 2;
  const int top = rect.top() + (tedgAlbums->DefaultRowHeight() - kCardHeight) / 2;
  QRect card(left, top, kCardWidth, kCardHeight);
  // A one-pixel ring outside the card, framed only for a selected or hovered album.
  const QRect outer = InflateRectBy(card, 1, 1, 1, 1);

  painter.drawPixmap(left, top + kCardHeight, vntilAlbums->ImageByName(QStringLiteral("HorzShadow")));
  painter.drawPixmap(left + kCardWidth, top, vntilAlbums->ImageByName(QStringLiteral("VertShadow")));

  painter.setBrush(Qt::NoBrush);
  // A selected album gets a hot ring and then a card frame in the hot colour. A hovered one gets
  // an accent ring, and because the pen is left unchanged its card frame is accent as well. Any
  // other album gets only a border-coloured card frame.
  if (selected) {
    painter.setPen(SkinHotFrameColor);
    FrameRect(painter, outer);
    painter.setPen(SkinHotColor);
  } else if (row == album_under_mouse_) {
    painter.setPen(SkinAccentColor);
    FrameRect(painter, outer);
  } else {
    painter.setPen(SkinBorderColor);
  }
  FrameRect(painter, card);

  // Inside the frame the cover image sits at the top, and the band from its bottom edge to the
  // card's bottom holds the lock icon and the name.
  card = InflateRectBy(card, -1, -1, -1, -1);
  const QPixmap& cover = vntilAlbums->ImageByName(selected ? QStringLiteral("HotAlbum") : QStringLiteral("Album"));
  painter.drawPixmap(card.topLeft(), cover);
  QRect band = card;
  band.setTop(card.top() + cover.height());
  FillCellBackground(painter, band, Qt::SolidPattern, selected ? SkinAccentColor : SkinBorderColor);
  if (album.IsLocked) {
    const QPixmap& lock = vntilAlbums->ImageByName(QStringLiteral("Lock"));
    painter.drawPixmap(band.left() + 2, band.top() + (band.height() - lock.height()) / 2, lock);
  }
  SetCanvasFont(painter, QStringLiteral("MS Sans Serif"), 8, false, SkinWindowColor);
  painter.drawText(band, Qt::AlignCenter | Qt::TextSingleLine, Text(album.Name));
}

void TMainForm::tedgAlbumsMouseMove(QMouseEvent* event) {
  int col = 0, row = -1;
  // Outside any cell the row is -1, so no card counts as hovered. The whole viewport is repainted,
  // which clears the old hover ring as well as drawing the new one.
  if (!tedgAlbums->MouseToCell(event->position().toPoint(), col, row)) row = -1;
  album_under_mouse_ = row;
  tedgAlbums->viewport()->update();
}

void TMainForm::tedgAlbumsMouseLeave() {
  album_under_mouse_ = -1;
  tedgAlbums->viewport()->update();
}

// The grid has a single column that spans its full width.
void TMainForm::tedgAlbumsResize() { tedgAlbums->SetDefaultColWidth(tedgAlbums->width()); }

// This always returns true, so the grid accepts the move. The editor is only asked to select when
// the row holds a different album from the current one.
bool TMainForm::tedgAlbumsSelectCell(int, int row) {
  if (album_manager_ == nullptr || !album_manager_->AlbumEditor) return true;
  if (row < 0 || row >= static_cast<int>(album_manager_->Albums.size())) return true;
  TAlbum* current = CurrentAlbum();
  if (current == nullptr || album_manager_->Albums[static_cast<std::size_t>(row)].get() != current)
    album_manager_->AlbumEditor->SelectAlbum(row);
  return true;
}

void TMainForm::tefxbtnAddAlbumClick() {
  if (album_manager_ == nullptr || !album_manager_->AlbumEditor) return;
  album_manager_->AlbumEditor->AddAlbum("Untitled", "", "");
}

// A locked album is never deleted.
void TMainForm::tefxbtnDeleteAlbumClick() {
  TAlbum* album = CurrentAlbum();
  if (album != nullptr && !album->IsLocked) album_manager_->AlbumEditor->DeleteAlbum();
}

void TMainForm::SetAlbumRowCount(int rows) {
  tedgAlbums->SetRowCount(rows);
  tedgAlbums->viewport()->update();
}

void TMainForm::RepaintAlbums() {
  // The current album's row is the grid's current cell.
  if (TAlbum* album = CurrentAlbum()) {
    const auto& albums = album_manager_->Albums;
    for (std::size_t i = 0; i < albums.size(); ++i)
      if (albums[i].get() == album) tedgAlbums->SetCurrentCell(0, static_cast<int>(i));
  }
  tedgAlbums->viewport()->update();
}

// ---- Collection tree.

void TMainForm::tetvCollectionBrowserAdvancedCustomDrawItem(QPainter& painter, QTreeWidgetItem* item,
                                                            const QRect& row, TTreeDrawState state) {
  const TAlbumCollection* collection = TCollectionTreeView::Collection(item);
  // Items with no collection attached are left undrawn.
  if (collection == nullptr) return;
  const TCollectionTreeView& tree = *tetvCollectionBrowser;
  DrawTreeNodeBackground(painter, tree, item, row, SkinWindowColor, state);
  DrawTreeNodeLines(painter, tree, item, row, SkinLineColor);
  DrawTreeNodeSiblingLines(painter, tree, item, row, SkinLineColor);
  DrawTreeNodeButton(painter, tree, item, row, kNodeButtonSize, kCollapsedButtonImage, kExpandedButtonImage);

  SetCanvasFont(painter, QStringLiteral("MS Sans Serif"), 8, false, SkinTextColor);
  // The name with a trailing space, then the photo count in brackets, drawn in the text and accent
  // colours.
  const std::vector<QString> texts = {Text(collection->Name) + QLatin1Char(' '),
                                      QStringLiteral("(%1)").arg(collection->Photos.size())};
  int width = 0;
  for (const QString& text : texts) width += painter.fontMetrics().horizontalAdvance(text);
  // For example, at level 1 with an indentation of 19: (1 + 1) * 19 + 16 + 2 = 56. The width is
  // the text width plus 4, clipped to the row's right edge and never negative.
  const int left = (TCollectionTreeView::Level(item) + 1) * tree.indentation() + kTreeIconWidth + 2;
  const QRect text_rect(left, row.top(), std::min(width + 4, std::max(0, row.right() + 1 - left)), row.height());
  DrawTreeNodeText(painter, tree, item, text_rect, state, texts, {SkinTextColor, SkinAccentColor}, SkinWindowColor);
}

void TMainForm::tetvCollectionBrowserChange(QTreeWidgetItem* item) {
  // While the view is being rebuilt from the editor, its own selection changes must not be sent
  // back.
  if (syncing_tree_ || album_manager_ == nullptr || !album_manager_->CollectionEditor) return;
  // The editor's tree reports the change to the collection editor.
  album_manager_->CollectionEditor->Tree().Select(NodeOf(item));
}

bool TMainForm::tetvCollectionBrowserExpanding(QTreeWidgetItem* item) {
  // Returning false refuses the expansion, both for a locked collection and for an item with no
  // collection. Otherwise the flag is stored on both the collection and the node, so the next
  // rebuild expands the item again.
  if (syncing_tree_) return true;  // the editor's own state, shown
  TAlbumCollection* collection = TCollectionTreeView::Collection(item);
  if (collection == nullptr || collection->IsLocked) return false;
  collection->Expanded = true;
  if (TCollectionTree::TNode* node = NodeOf(item)) node->Expanded = true;
  return true;
}

void TMainForm::tetvCollectionBrowserCollapsing(QTreeWidgetItem* item) {
  if (syncing_tree_) return;
  if (TAlbumCollection* collection = TCollectionTreeView::Collection(item)) collection->Expanded = false;
  if (TCollectionTree::TNode* node = NodeOf(item)) node->Expanded = false;
}

// A collection can be added when the tree is empty, in which case the last argument makes it a
// root, or when the current collection is unlocked.
void TMainForm::tefxbtnAddCollectionClick() {
  if (CurrentAlbum() == nullptr) return;
  TCollectionEditor& editor = *album_manager_->CollectionEditor;
  const bool empty = editor.Tree().Count() == 0;
  TAlbumCollection* current = CurrentCollection();
  if (empty || (current != nullptr && !current->IsLocked)) editor.AddCollection("Untitled", "", empty);
}

void TMainForm::tefxbtnRemoveCollectionClick() {
  TAlbumCollection* current = CurrentCollection();
  if (current != nullptr && !current->IsLocked) album_manager_->CollectionEditor->DeleteCollection();
}

void TMainForm::RepaintCollections() { SyncCollectionTree(); }

// Rebuilds the whole view from the editor's tree. It recreates the items recursively, then
// restores expansion, scroll position and selection. syncing_tree_ is held for the whole rebuild
// so the change and expand handlers ignore what clear() and setExpanded() trigger.
void TMainForm::SyncCollectionTree() {
  if (album_manager_ == nullptr || !album_manager_->CollectionEditor) return;
  const TCollectionTree& model = album_manager_->CollectionEditor->Tree();
  syncing_tree_ = true;
  // The scroll position is read before clear() because clearing resets it.
  const int scrolled = tetvCollectionBrowser->verticalScrollBar()->value();
  tetvCollectionBrowser->clear();
  std::function<void(QTreeWidgetItem*, const std::vector<TCollectionTree::TNode*>&)> add =
      [&](QTreeWidgetItem* parent, const std::vector<TCollectionTree::TNode*>& nodes) {
        for (TCollectionTree::TNode* node : nodes) {
          auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tetvCollectionBrowser);
          item->setText(0, Text(node->Text));
          item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
          TCollectionTreeView::SetCollection(item, node->Collection);
          TCollectionTreeView::SetImageIndexes(item, node->StateIndex, node->SelectedIndex);
          add(item, node->Children);
        }
      };
  add(nullptr, model.Roots());
  // Expanded after every item is in, deepest first, as the editor expands.
  for (QTreeWidgetItemIterator it(tetvCollectionBrowser); *it != nullptr; ++it)
    if (TCollectionTree::TNode* node = NodeOf(*it)) (*it)->setExpanded(node->Expanded);
  tetvCollectionBrowser->verticalScrollBar()->setValue(scrolled);
  syncing_tree_ = false;
  // Called only after the flag is reset, because it sets and clears the flag itself.
  SyncCollectionSelection();
  tetvCollectionBrowser->viewport()->update();
}

void TMainForm::SyncCollectionSelection() {
  if (album_manager_ == nullptr || !album_manager_->CollectionEditor) return;
  const TCollectionTree::TNode* selected = album_manager_->CollectionEditor->Tree().Selected();
  // No work is needed when the view's current item already maps to the editor's selection. The
  // second test catches an item with no node: NodeOf gives null, which equals a null selection,
  // yet the item must still be cleared.
  if (NodeOf(tetvCollectionBrowser->currentItem()) == selected &&
      (selected != nullptr) == (tetvCollectionBrowser->currentItem() != nullptr))
    return;
  syncing_tree_ = true;
  QTreeWidgetItem* found = nullptr;
  // The search only runs when something is selected. If no item is found, the current item and the
  // selection are both cleared.
  for (QTreeWidgetItemIterator it(tetvCollectionBrowser); *it != nullptr && selected != nullptr; ++it) {
    if (NodeOf(*it) == selected) {
      found = *it;
      break;
    }
  }
  tetvCollectionBrowser->setCurrentItem(found);
  if (found == nullptr) tetvCollectionBrowser->clearSelection();
  syncing_tree_ = false;
}

}  // namespace pictova::app::ui
