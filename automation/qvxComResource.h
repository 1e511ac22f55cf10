#pragma once
// Resource numbers of the component's DLL, shared by its resource script and its code.
#define IDS_PROJNAME 100        // string: the project name "qvxCom"
#define IDS_QVXKAVRO_DESC 102   // string: the class description "QVXKavro Class"
#define IDR_QVXKAVRO 103        // REGISTRY: the class's registration script
