#include "platform/qt/skinned_message_box.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "platform/visible_text.h"

namespace pictova::platform {

namespace {

// Messages carry outside text (file names, what another program said):
// whatever would move or hide the text around it is shown written out.
QString ShownText(const std::string& text) {
  const std::string visible = VisibleText(text, true);
  QString shown = QString::fromUtf8(visible.data(), qsizetype(visible.size()));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

QFont BoxFont() { return QFont(QStringLiteral("MS Sans Serif"), 8); }

QMessageBox::Icon IconOf(TMessageKind kind) {
  switch (kind) {
    case TMessageKind::mkError: return QMessageBox::Critical;
    case TMessageKind::mkInformation: return QMessageBox::Information;
    case TMessageKind::mkConfirmation: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

// The screen area a box may take: that of its parent's screen, else the
// primary one.
QRect AvailableArea(QWidget* parent) {
  QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 640, 480);
}

// The room a box may take inside the area, the window frame left room for.
QSize Room(const QRect& area) { return {area.width() * 9 / 10, area.height() * 3 / 4}; }

// The text's lines wrapped at word boundaries into the widest line a plain
// box gives its text; false when a word is wider than that line or the
// lines are taller than `room` leaves for them beside the icon and buttons.
bool FitsPlainBox(const QString& text, const QSize& room) {
  const QFontMetrics metrics(BoxFont());
  const int line = std::min(500, room.width() - 120);
  const QStringList words = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).split(QLatin1Char(' '));
  for (const QString& word : words)
    if (metrics.horizontalAdvance(word) > line) return false;
  const QRect wrapped = metrics.boundingRect(QRect(0, 0, line, 1 << 24), Qt::TextWordWrap, text);
  return wrapped.height() + 120 <= room.height();
}

// Places `box` at `size`, centred over its parent (or the screen) and kept
// inside the area, with the margin left for the frame.
void PlaceInside(QDialog& box, QWidget* parent, const QRect& area, const QSize& room, const QSize& size) {
  box.resize(size);
  const QRect over = parent != nullptr ? parent->window()->frameGeometry() : area;
  const QPoint margin((area.width() - room.width()) / 2, (area.height() - room.height()) / 2);
  const QPoint centred = over.center() - QPoint(size.width() / 2, size.height() / 2);
  box.move(std::clamp(centred.x(), area.left() + margin.x(), area.right() + 1 - margin.x() - size.width()),
           std::clamp(centred.y(), area.top() + margin.y(), area.bottom() + 1 - margin.y() - size.height()));
}

// The buttons of a box of `kind`, the default one first.
QDialogButtonBox* Buttons(QDialog& box, TMessageKind kind) {
  auto* buttons = new QDialogButtonBox(&box);
  if (kind == TMessageKind::mkConfirmation) {
    buttons->addButton(QDialogButtonBox::Yes)->setDefault(true);
    buttons->addButton(QDialogButtonBox::No);
  } else {
    buttons->addButton(QDialogButtonBox::Ok)->setDefault(true);
  }
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  return buttons;
}

// The icon of a box of `kind`, at the top of its column.
QLabel* Icon(QDialog& box, TMessageKind kind) {
  auto* icon = new QLabel(&box);
  icon->setPixmap(QMessageBox::standardIcon(IconOf(kind)));
  icon->setAlignment(Qt::AlignTop);
  return icon;
}

}  // namespace

bool SplitListedMessage(const std::string& text, TListedMessage& listed) {
  const QStringList lines = ShownText(text).split(QLatin1Char('\n'));
  const auto heads = [](const QString& line) { return line.trimmed().endsWith(QLatin1Char(':')); };
  for (qsizetype k = 0; k < lines.size(); ++k) {
    if (!heads(lines[k])) continue;
    TListedMessage found;
    found.Heading = lines.mid(0, k + 1).join(QLatin1Char('\n')).toStdString();
    std::vector<std::string>* names = &found.Lines;
    std::size_t count = 0;
    for (qsizetype n = k + 1; n < lines.size(); ++n) {
      if (lines[n].isEmpty()) continue;
      if (lines[n - 1].isEmpty() && heads(lines[n])) {
        found.More.push_back({lines[n].toStdString(), {}});
        names = &found.More.back().Lines;
        continue;
      }
      names->push_back(lines[n].toStdString());
      ++count;
    }
    if (count <= kNamesShownInline) return false;
    listed = std::move(found);
    return true;
  }
  return false;
}

bool TSkinnedMessageBox::Show(TMessageKind kind, const std::string& text) {
  TListedMessage listed;
  if (SplitListedMessage(text, listed)) return ShowList(kind, listed);
  if (!FitsPlainBox(ShownText(text), Room(AvailableArea(parent_)))) return ShowLong(kind, text);
  QMessageBox box(parent_);
  box.setWindowTitle(QApplication::applicationDisplayName());
  box.setTextFormat(Qt::PlainText);
  box.setText(ShownText(text));
  box.setFont(BoxFont());
  box.setIcon(IconOf(kind));
  if (kind == TMessageKind::mkConfirmation) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  int answer = box.exec();
  return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
}

bool TSkinnedMessageBox::ShowList(TMessageKind kind, const TListedMessage& listed) {
  QDialog box(parent_);
  box.setObjectName(QStringLiteral("ListMessageBox"));
  box.setWindowTitle(QApplication::applicationDisplayName());
  box.setFont(BoxFont());
  auto* grid = new QGridLayout(&box);
  grid->setSizeConstraint(QLayout::SetNoConstraint);

  QLabel* icon = Icon(box, kind);

  std::vector<TListedSection> sections{{listed.Heading, listed.Lines}};
  sections.insert(sections.end(), listed.More.begin(), listed.More.end());
  std::vector<QListWidget*> lists;
  int row_at = 0;
  for (const TListedSection& section : sections) {
    // The first list's parts keep their plain names; a further one's are numbered.
    const QString n = lists.empty() ? QString() : QString::number(lists.size() + 1);
    auto* heading = new QLabel(&box);
    heading->setObjectName(QStringLiteral("Heading") + n);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setText(ShownText(section.Heading));
    grid->addWidget(heading, row_at, 1);

    auto* names = new QListWidget(&box);
    names->setObjectName(QStringLiteral("Names") + n);
    names->setSelectionMode(QAbstractItemView::NoSelection);
    names->setFocusPolicy(Qt::StrongFocus);
    for (const std::string& line : section.Lines) names->addItem(ShownText(line));
    grid->addWidget(names, row_at + 1, 1);
    lists.push_back(names);

    auto* total = new QLabel(&box);
    total->setObjectName(QStringLiteral("Total") + n);
    total->setTextFormat(Qt::PlainText);
    total->setText(QString::number(section.Lines.size()) + QStringLiteral(" in all."));
    grid->addWidget(total, row_at + 2, 1);
    row_at += 3;
  }
  grid->addWidget(icon, 0, 0, row_at, 1);

  grid->addWidget(Buttons(box, kind), row_at, 0, 1, 2);

  // As wide as the longest name and as tall as all of them, but never
  // more than the screen allows: the list scrolls instead. The frame the
  // window system adds is left room for.
  const QRect area = AvailableArea(parent_);
  const QSize room = Room(area);
  int widest = 0;
  int extra_rows = 0;
  int row = 1;
  const int frame = 2 * lists.front()->frameWidth();
  for (QListWidget* names : lists) {
    for (int i = 0; i < names->count(); ++i)
      widest = std::max(widest, names->fontMetrics().horizontalAdvance(names->item(i)->text()));
    // Each list shows five rows at least; the rest make the box taller.
    extra_rows += std::max(0, names->count() - 5);
    row = std::max(row, names->sizeHintForRow(0));
  }
  const auto share = static_cast<int>(lists.size());
  for (QListWidget* names : lists)
    names->setMinimumSize(std::min(widest + frame + 24, room.width() / 2),
                          std::min(5 * row + frame, room.height() / (4 * share)));
  box.setMaximumSize(room);
  QSize size = box.sizeHint();
  size.setWidth(std::min(std::max(size.width(), widest + frame + icon->sizeHint().width() + 60), room.width()));
  size.setHeight(std::min(size.height() + extra_rows * row, room.height()));
  PlaceInside(box, parent_, area, room, size);
  return box.exec() == QDialog::Accepted;
}

bool TSkinnedMessageBox::ShowLong(TMessageKind kind, const std::string& text) {
  QDialog box(parent_);
  box.setObjectName(QStringLiteral("LongMessageBox"));
  box.setWindowTitle(QApplication::applicationDisplayName());
  box.setFont(BoxFont());
  auto* grid = new QGridLayout(&box);
  grid->setSizeConstraint(QLayout::SetNoConstraint);
  QLabel* icon = Icon(box, kind);
  grid->addWidget(icon, 0, 0);
  // Every character shows: long words break anywhere, and the text scrolls.
  auto* shown = new QPlainTextEdit(&box);
  shown->setObjectName(QStringLiteral("Text"));
  shown->setReadOnly(true);
  shown->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  shown->setPlainText(ShownText(text));
  grid->addWidget(shown, 0, 1);
  grid->addWidget(Buttons(box, kind), 1, 0, 1, 2);

  const QRect area = AvailableArea(parent_);
  const QSize room = Room(area);
  box.setMaximumSize(room);
  const QFontMetrics metrics(shown->font());
  const int line = std::min(room.width() - icon->sizeHint().width() - 60, 80 * metrics.averageCharWidth());
  const QRect wrapped =
      metrics.boundingRect(QRect(0, 0, line, 1 << 24), Qt::TextWordWrap | Qt::TextWrapAnywhere, ShownText(text));
  shown->setMinimumSize(std::min(line, room.width() / 2), std::min(5 * metrics.lineSpacing(), room.height() / 4));
  const QSize size(std::min(line + icon->sizeHint().width() + 60, room.width()),
                   std::min(wrapped.height() + 120, room.height()));
  PlaceInside(box, parent_, area, room, size);
  return box.exec() == QDialog::Accepted;
}

}  // namespace pictova::platform
