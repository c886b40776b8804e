#include "platform/qt/skinned_message_box.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace pictova::platform {

namespace {

QString ShownText(const std::string& text) {
  QString shown = QString::fromUtf8(text.data(), qsizetype(text.size()));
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

  auto* icon = new QLabel(&box);
  icon->setPixmap(QMessageBox::standardIcon(IconOf(kind)));
  icon->setAlignment(Qt::AlignTop);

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

  auto* buttons = new QDialogButtonBox(&box);
  if (kind == TMessageKind::mkConfirmation) {
    buttons->addButton(QDialogButtonBox::Yes)->setDefault(true);
    buttons->addButton(QDialogButtonBox::No);
  } else {
    buttons->addButton(QDialogButtonBox::Ok)->setDefault(true);
  }
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  grid->addWidget(buttons, row_at, 0, 1, 2);

  // As wide as the longest name and as tall as all of them, but never
  // more than the screen allows: the list scrolls instead. The frame the
  // window system adds is left room for.
  const QRect area = AvailableArea(parent_);
  const QSize room(area.width() * 9 / 10, area.height() * 3 / 4);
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
  box.resize(size);
  // Centred over its parent (or the screen) and kept inside the area, with
  // the margin left for the frame.
  const QRect over = parent_ != nullptr ? parent_->window()->frameGeometry() : area;
  const QPoint margin((area.width() - room.width()) / 2, (area.height() - room.height()) / 2);
  const QPoint centred = over.center() - QPoint(size.width() / 2, size.height() / 2);
  box.move(std::clamp(centred.x(), area.left() + margin.x(), area.right() + 1 - margin.x() - size.width()),
           std::clamp(centred.y(), area.top() + margin.y(), area.bottom() + 1 - margin.y() - size.height()));
  return box.exec() == QDialog::Accepted;
}

}  // namespace pictova::platform
