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
  for (qsizetype k = 0; k < lines.size(); ++k) {
    if (!lines[k].trimmed().endsWith(QLatin1Char(':'))) continue;
    TListedMessage found;
    found.Heading = lines.mid(0, k + 1).join(QLatin1Char('\n')).toStdString();
    for (const QString& line : lines.mid(k + 1))
      if (!line.isEmpty()) found.Lines.push_back(line.toStdString());
    if (found.Lines.size() <= kNamesShownInline) return false;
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
  grid->addWidget(icon, 0, 0, 3, 1);

  auto* heading = new QLabel(&box);
  heading->setObjectName(QStringLiteral("Heading"));
  heading->setTextFormat(Qt::PlainText);
  heading->setWordWrap(true);
  heading->setText(ShownText(listed.Heading));
  grid->addWidget(heading, 0, 1);

  auto* names = new QListWidget(&box);
  names->setObjectName(QStringLiteral("Names"));
  names->setSelectionMode(QAbstractItemView::NoSelection);
  names->setFocusPolicy(Qt::StrongFocus);
  for (const std::string& line : listed.Lines) names->addItem(ShownText(line));
  grid->addWidget(names, 1, 1);

  auto* total = new QLabel(&box);
  total->setObjectName(QStringLiteral("Total"));
  total->setTextFormat(Qt::PlainText);
  total->setText(QString::number(listed.Lines.size()) + QStringLiteral(" in all."));
  grid->addWidget(total, 2, 1);

  auto* buttons = new QDialogButtonBox(&box);
  if (kind == TMessageKind::mkConfirmation) {
    buttons->addButton(QDialogButtonBox::Yes)->setDefault(true);
    buttons->addButton(QDialogButtonBox::No);
  } else {
    buttons->addButton(QDialogButtonBox::Ok)->setDefault(true);
  }
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  grid->addWidget(buttons, 3, 0, 1, 2);

  // As wide as the longest name and as tall as all of them, but never
  // more than the screen allows: the list scrolls instead. The frame the
  // window system adds is left room for.
  const QRect area = AvailableArea(parent_);
  const QSize room(area.width() * 9 / 10, area.height() * 3 / 4);
  int widest = 0;
  for (int i = 0; i < names->count(); ++i)
    widest = std::max(widest, names->fontMetrics().horizontalAdvance(names->item(i)->text()));
  const int row = std::max(1, names->sizeHintForRow(0));
  const int frame = 2 * names->frameWidth();
  names->setMinimumSize(std::min(widest + frame + 24, room.width() / 2), std::min(5 * row + frame, room.height() / 4));
  box.setMaximumSize(room);
  QSize size = box.sizeHint();
  size.setWidth(std::min(std::max(size.width(), widest + frame + icon->sizeHint().width() + 60), room.width()));
  size.setHeight(std::min(size.height() + (names->count() - 5) * row, room.height()));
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
