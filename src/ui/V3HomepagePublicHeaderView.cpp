#include "ui/V3HomepagePublicHeaderView.h"
