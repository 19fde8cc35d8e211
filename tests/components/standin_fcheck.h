#pragma once

// The stand-in as file checker on its daemon link `fd`: answers every
// CREATE_SOCKET_REQUEST with a client socket of its own for that user id and
// serves the clients there. Returns when the daemon closes the link.
void standin_file_checker(int fd);
