/*
 * Drives the Connected switch through the virtual DoConnect and DoDisconnect hooks, each wrapped
 * in its before and after events, and keeps a list of client datasets without duplicates.
 */
#include "db/components/custom_connection.h"

#include <algorithm>

namespace pictova::db {

void TCustomConnection::SetConnected(bool connected) {
  // GetConnected is virtual, so the base class, which always reports false, ignores a request to
  // disconnect.
  if (connected == GetConnected()) return;
  if (connected) {
    if (BeforeConnect) BeforeConnect(*this);
    DoConnect();
    if (AfterConnect) AfterConnect(*this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(*this);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(*this);
  }
}

void TCustomConnection::RegisterClient(TDataSet* dataSet) {
  // A dataset that is already registered is not added a second time.
  if (std::find(clients_.begin(), clients_.end(), dataSet) == clients_.end()) clients_.push_back(dataSet);
}

void TCustomConnection::UnRegisterClient(TDataSet* dataSet) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), dataSet), clients_.end());
}

}  // namespace pictova::db
