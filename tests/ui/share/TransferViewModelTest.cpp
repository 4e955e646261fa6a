#include "ZarvoClient/UI/Features/Transfer/TransferViewModel.h"

#include "RecordingTransferServices.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

TEST(TransferViewModelTest, the_drive_calls_wait_on_the_queue_not_the_gui_thread)
{
    test::RecordingTransferServices services;
    services.holdDrive();
    TransferViewModel model(services);
    QFuture<ShareServices::DriveDetails> details = model.driveDetails();
    QFuture<ShareServices::DriveAddress> address
        = model.companyDriveURL(QStringLiteral("ann"), QStringLiteral("dev-1"));
    // Both asked while the drive has not answered: the caller was not held.
    EXPECT_FALSE(details.isFinished());
    EXPECT_FALSE(address.isFinished());

    services.releaseDrive(2);
    details.waitForFinished();
    address.waitForFinished();
    ASSERT_TRUE(details.result().has_value());
    EXPECT_EQ(details.result()->value(), (DriveUsage { 3, 10 }));
    ASSERT_TRUE(address.result().has_value());
    EXPECT_EQ(address.result()->value(), QUrl(QStringLiteral("https://drive.test/ann/dev-1")));
    EXPECT_EQ(services.calls().driveCallsOnGUIThread, 0);
}

TEST(TransferViewModelTest, a_drive_call_still_queued_finishes_before_the_model_goes)
{
    test::RecordingTransferServices services;
    services.holdDrive();
    QFuture<ShareServices::DriveDetails> details;
    {
        TransferViewModel model(services);
        details = model.driveDetails();
        services.releaseDrive();
    }
    EXPECT_TRUE(details.isFinished());
    EXPECT_EQ(services.calls().driveCalls, 1);
}

} // namespace
} // namespace zarvo
