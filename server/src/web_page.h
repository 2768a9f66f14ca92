// The public page of the boards: "/" (the home game's boards) and "/boards/{appid}", with its style,
// script and the game's title picture under "/web/". The page is static; its script reads the JSON
// API of the same server, and a Content-Security-Policy lets it load nothing from anywhere else.
#pragma once

#include <string_view>

#include "http_message.h"

namespace scoreserver {

// Answers one request of the page; homeAppid is the game shown at "/".
HttpResponse answerPage(const HttpRequest& request, int homeAppid);

}  // namespace scoreserver
