#pragma once

// The add-server dialog's cases, one table for every way a server is added: the columns servers (the
// INI's server lines before), mapType, url, preferred, notice (empty: the server is added), focus (the
// box holding the focus after a refusal) and section (the server lines after an addition).
void addServerCases();
