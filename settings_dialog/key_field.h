// Stream-key fields: the key shows one "*" per character whatever the style in use.
#pragma once

class QLineEdit;

namespace vexto {

// Puts `field` in password mode with "*" as its mask character. The mask comes from a style of
// the field's own, so an application style sheet set before or after (the "Glossy" look) cannot
// bring back the platform's bullet. GUI thread.
void MaskKeyField(QLineEdit* field);

}  // namespace vexto
