#pragma once
// Places a widget's children by alignment, the way the forms of the program
// are laid out: every visible top-aligned child in turn takes a band of its
// size off the top of what is left, then the bottom-aligned ones off the
// bottom, then left and right, and the client-aligned child gets the rest.
// Within one alignment the order of adding counts (a second top child sits
// under the first; a second bottom child above the first). Hidden children
// take no space. Anchored children keep a fixed size and distance from the
// edges they are anchored to (over the whole area, not what is left).
//
// The layout belongs to its widget (QLayout ownership); the children are the
// widget's own and must have it as their parent.

#include <QLayout>
#include <vector>

namespace pictova::app::ui {

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

class TAlignLayout : public QLayout {
 public:
  explicit TAlignLayout(QWidget* parent);
  ~TAlignLayout() override;

  // `size` is the height of a top or bottom child, the width of a left or
  // right one; client children ignore it.
  void AddWidget(QWidget* widget, TAlign align, int size = 0);
  // A child of fixed size at `offset` from the anchored edges (akLeft or
  // akRight, akTop or akBottom).
  void AddAnchored(QWidget* widget, int anchors, QPoint offset);

  TAlign Align(const QWidget* widget) const;
  void SetAlign(QWidget* widget, TAlign align);
  int Size(const QWidget* widget) const;
  void SetSize(QWidget* widget, int size);
  // The space left for client children after the bands, inside `rect`.
  QRect ClientRect(const QRect& rect) const;
  // The nearest earlier visible child with the same alignment as `widget`
  // (what a splitter resizes), or nullptr.
  QWidget* PreviousSibling(const QWidget* widget) const;

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  struct Entry {
    QLayoutItem* item;
    TAlign align;
    int size;
    int anchors;
    QPoint offset;
  };
  Entry* Find(const QWidget* widget);
  const Entry* Find(const QWidget* widget) const;
  QRect Place(const QRect& rect, bool apply) const;

  std::vector<Entry> entries_;
};

// Applies every layout of `root`'s tree at once, parents before children.
// A window that is not shown yet gets no resize events, so without this its
// children keep their first sizes until it is shown.
void LayOutNow(QWidget* root);

}  // namespace pictova::app::ui
