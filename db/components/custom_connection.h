#pragma once
// TCustomConnection: the base of a component that connects to something
// (the database component): the Connected switch with its four events and
// the datasets registered as its clients, which it closes before it
// disconnects.

#include <vector>

#include "db/components/component.h"

namespace pictova::db {

class TDataSet;

class TCustomConnection : public TComponent {
 public:
  explicit TCustomConnection(TComponent* owner) : TComponent(owner) {}

  bool Connected() const { return GetConnected(); }
  // True runs BeforeConnect, DoConnect, AfterConnect; false the
  // disconnecting three. Nothing when the state is already the asked one.
  void SetConnected(bool connected);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

  int DataSetCount() const { return static_cast<int>(clients_.size()); }
  TDataSet* DataSets(int index) const { return clients_.at(static_cast<std::size_t>(index)); }
  void RegisterClient(TDataSet* dataSet);
  void UnRegisterClient(TDataSet* dataSet);

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const { return false; }

 private:
  std::vector<TDataSet*> clients_;
};

}  // namespace pictova::db
