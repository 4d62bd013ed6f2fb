#pragma once

#include <QString>

namespace maralen {

// A service's failure inside a message that is shown in the chosen script
// ("Кітапты оқуда қателік: …"): the service's fixed tote sentences ("try
// again n times", "unknown failure") in their Cyrillic form, which the view
// converts back in tote mode, the download's counter word as the Kazakh
// one, a request that reached no server as the sentence below, and no
// "Exception: " marker inside. A Cyrillic line so reads in Cyrillic alone.
QString failureInCyrillic(const QString& failure);

// "Серверге қосылу мүмкін болмады. Интернетті тексеріп, қайта көріңіз."
extern const QString kNoConnection;

}  // namespace maralen
