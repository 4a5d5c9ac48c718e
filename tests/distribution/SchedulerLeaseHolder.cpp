// Holds a user's scheduler lease in a process of its own, as a second scheduler of the user would,
// until it is killed.
//
//   orv_distribution_scheduler_lease_holder <trusted base> <user uuid> <ready file>
//
// Creates the ready file once the lease is held. Exit 2: wrong arguments; 3: the lease was refused.

#include <unistd.h>

#include <fstream>

#include "distribution/UnifiedSchedulerLease.h"
#include "kit/Uuid.h"

int main(int argc, char** argv) {
  using namespace orv;
  if (argc != 4) return 2;
  const auto uuid = kit::Uuid::parse(argv[2]);
  if (!uuid) return 2;
  try {
    auto factory = distribution::UserSchedulerLeaseFactory::standard(argv[1]);
    auto lease = factory->acquire(foundation::UserID(*uuid));
    std::ofstream(argv[3]) << "held\n";
    while (true) ::pause();
  } catch (...) {
    return 3;
  }
}
